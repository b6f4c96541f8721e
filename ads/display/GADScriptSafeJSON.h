#pragma once

#include <string>

// JSON text to embed in a script: JSON may hold U+2028 and U+2029 in
// strings, where older script engines end a line, so both are escaped.
std::string scriptSafeJSON(std::string json);
