#pragma once

// Reading the numbers a user types for a factor or a gain: finite floats
// only, with a usage error that names the option and the text.

#include <string>

// The text as a finite float ("+" allowed); throws UsageError otherwise.
float ParseFiniteFloat(const std::string& option, const std::string& text);

// A boost factor for --boost: finite, 0 or more, and small enough for the
// engine's fixed-point gain.
float ParseBoost(const std::string& text);
