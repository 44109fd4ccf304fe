// velMonthPicker through JScript's late binding: every member, Booleans, the control's errors
// through try/catch, a member that does not exist, and many controls made and let go. Dates go
// in as day counts: Wine's JScript converts no value of the platform's date type, so Value is
// read back by the VBScript suite only.
var passed = 0, failed = 0;

function check(name, actual, expected) {
    if (actual === expected) {
        passed++;
    } else {
        failed++;
        WScript.Echo("FAIL " + name + ": got " + actual + ", expected " + expected);
    }
}

// The error a call raises, as JScript sees it: its number (the platform's status) and text.
function raised(f) {
    try {
        f();
    } catch (e) {
        return {number: e.number, text: e.description};
    }
    return {number: 0, text: ""};
}

var c = new ActiveXObject("velMonthPicker.velmonth");
check("enabled at start", c.enabled, true);
check("DroppedDown at start", c.DroppedDown, false);

// 39948 is 17 May 2009; 36525.75 is 31 December 1999, 18:00.
check("Value written", raised(function () { c.Value = 39948; }).number, 0);
check("value in any case", raised(function () { c.VALUE = 36525.75; }).number, 0);

c.enabled = false;
check("enabled false", c.enabled, false);
c.enabled = 1;
check("enabled from a number", c.enabled, true);
c.enabled = "False";
check("enabled from a word", c.enabled, false);
c.enabled = true;

c.DropDown();
check("DroppedDown after DropDown", c.DroppedDown, true);
c.CloseUp();
check("DroppedDown after CloseUp", c.DroppedDown, false);
c.DroppedDown = true;
check("DroppedDown written", c.DroppedDown, true);
c.DroppedDown = false;
c.updatevalueveldate();

// The control's errors reach JScript as the control facility's status, 0x800A0000 + N.
var e = raised(function () { c.Value = 2958466; });
check("a date past 9999: number", e.number, 0x800A0005 - 0x100000000);
check("a date past 9999: text", e.text, "Invalid procedure call or argument");
e = raised(function () { c.enabled = "maybe"; });
check("a word that is no Boolean", e.number, 0x80020005 - 0x100000000);
e = raised(function () { c.Value = "tomorrow"; });
check("a text for a date", e.number, 0x80020005 - 0x100000000);
e = raised(function () { c.NoSuchMember(); });
check("a member that does not exist", e.number !== 0, true);
e = raised(function () { c.DropDown(1); });
check("a method with an argument", e.number !== 0, true);

for (var i = 0; i < 200; i++) {
    var d = new ActiveXObject("velMonthPicker.velmonth");
    d.DropDown();
    d = null;
}
CollectGarbage();
check("still working", c.enabled, true);
c = null;

WScript.Echo(passed + " passed, " + failed + " failed");
