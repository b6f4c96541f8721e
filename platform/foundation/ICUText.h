#pragma once

#include <unicode/umachine.h>

#include <string>

// UTF-16 text as ICU takes it: UChar need not be char16_t in every ICU build.
inline const UChar* icuChars(const std::u16string& s) { return reinterpret_cast<const UChar*>(s.data()); }
