#pragma once

#include <string>

// Request parameter text: flags as "1" or "0", floats as "%f" without
// trailing zeros or a bare ".".
std::string GADStringFromBOOL(bool value);
std::string GADStringFromFloat(float value);
