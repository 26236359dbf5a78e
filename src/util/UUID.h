#pragma once

#include <string>

// A freshly generated random (version 4) universally unique identifier in its 36-character text
// form: upper-case hexadecimal in groups of 8-4-4-4-12 joined by hyphens.
std::string createUUID();
