' velMonthPicker through VBScript's late binding, as a script finds it in the registry: every
' member, dates through DateSerial, Booleans, the control's errors through On Error Resume Next,
' a member that does not exist, and many controls made and let go. (Wine's cscript connects no
' events: the advise on the event interface is the C++ client's.)
Option Explicit
Dim passed, failed
passed = 0
failed = 0

Sub Check(name, actual, expected)
    If actual = expected Then
        passed = passed + 1
    Else
        failed = failed + 1
        WScript.Echo "FAIL " & name & ": got " & actual & ", expected " & expected
    End If
End Sub

Dim c, today, i, d
Set c = CreateObject("velMonthPicker.velmonth")

' A new control shows the first day of this month.
today = Date
Check "Value at start", c.Value, DateSerial(Year(today), Month(today), 1)
Check "Value is a date", TypeName(c.Value), "Date"
Check "enabled at start", c.enabled, True
Check "DroppedDown at start", c.DroppedDown, False

' A date written is read back as the first day of its month; names ignore case.
c.Value = DateSerial(2009, 5, 17)
Check "Value after write", c.Value, DateSerial(2009, 5, 1)
c.value = DateSerial(1999, 12, 31)
Check "value in any case", c.VALUE, DateSerial(1999, 12, 1)
c.Value = 39887.5
Check "a day count", c.Value, DateSerial(2009, 3, 1)

' Booleans, and numbers taken as Booleans.
c.enabled = False
Check "enabled False", c.enabled, False
c.enabled = 1
Check "enabled from a number", c.enabled, True
c.Enabled = "false"
Check "enabled from a word", c.enabled, False
c.enabled = True

' The drop-down: DropDown and CloseUp open and close; the flag alone changes nothing else.
c.DropDown
Check "DroppedDown after DropDown", c.DroppedDown, True
c.CloseUp
Check "DroppedDown after CloseUp", c.DroppedDown, False
c.DroppedDown = True
Check "DroppedDown written", c.DroppedDown, True
c.DroppedDown = False
c.updatevalueveldate
Check "updatevalueveldate keeps the month", c.Value, DateSerial(2009, 3, 1)

' The control's errors: number and text.
On Error Resume Next
Err.Clear
c.Value = 2958466
Check "a date past 9999: Err.Number", Err.Number, 5
Err.Clear
c.Value = -700000
Check "a date before year 100: Err.Number", Err.Number, 5
Check "a date before year 100: Err.Description", Err.Description, "Invalid procedure call or argument"
Check "the value stays", c.Value, DateSerial(2009, 3, 1)
Err.Clear
c.Value = "tomorrow"
Check "a text for a date: Err.Number", Err.Number, 13
Err.Clear
c.enabled = "maybe"
Check "a word that is no Boolean", Err.Number, 13
Err.Clear
c.NoSuchMember = 1
Check "a member that does not exist", Err.Number, 438
Err.Clear
d = c.NoSuchMember
Check "reading a member that does not exist", Err.Number, 438
Err.Clear
d = c
Check "no default member", Err.Number <> 0, True
Err.Clear
c.DropDown 1
Check "a method with an argument", Err.Number <> 0, True
On Error GoTo 0

' Many controls made and let go.
For i = 1 To 200
    Set d = CreateObject("velMonthPicker.velmonth")
    d.DropDown
    Set d = Nothing
Next
Check "still working", c.Value, DateSerial(2009, 3, 1)
Set c = Nothing

WScript.Echo passed & " passed, " & failed & " failed"
