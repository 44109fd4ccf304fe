// Another class's registry entries, written as its own registration would: the registry tests
// check that no call of ours touches them.
#pragma once

#include "package/registry.hpp"

namespace velmonth::testing {

inline void enter_other_class(const registry::Registry& reg) {
    using registry::Entry;
    using registry::Section;
    reg.write(Section::Classes, "11111111-2222-3333-4444-555555555555",
              Entry{{"Kind", "Class"},
                    {"Id", "{11111111-2222-3333-4444-555555555555}"},
                    {"InprocServer32", "/opt/other/libother.so"}});
    reg.write(Section::Names, "Other.thing",
              Entry{{"Kind", "Name"},
                    {"Name", "Other.thing"},
                    {"Class", "{11111111-2222-3333-4444-555555555555}"}});
    reg.write(Section::Interfaces, "66666666-7777-8888-9999-AAAAAAAAAAAA",
              Entry{{"Kind", "Interface"}, {"Id", "{66666666-7777-8888-9999-AAAAAAAAAAAA}"}});
}

}  // namespace velmonth::testing
