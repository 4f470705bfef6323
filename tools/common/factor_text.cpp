/*
 * Parses command-line numbers strictly: the whole text must be one finite float, or a UsageError
 * is thrown. The boost parser builds on the general one and adds its range checks.
 */
#include "factor_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "gain_model.h"
#include "tool_error.h"

float ParseFiniteFloat(const std::string& option, const std::string& text)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;  // from_chars takes no plus sign
    float value = 0.0f;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range)
        throw UsageError(option + " " + Quoted(text) + " is out of the range of a float");
    // from_chars stops at the first character it cannot use, so trailing text as in "1.5x" shows
    // up as end != last.
    if (error != std::errc() || end != last || first == last)
        throw UsageError(option + " " + Quoted(text) + " is not a number");
    // from_chars accepts "inf" and "nan" without an error, hence the separate test.
    if (!std::isfinite(value)) throw UsageError(option + " " + Quoted(text) + " is not a finite number");
    return value;
}

float ParseBoost(const std::string& text)
{
    const float boost = ParseFiniteFloat("--boost", text);
    if (boost < 0.0f) throw UsageError("--boost " + Quoted(text) + " is negative; the factor is 0 or more");
    if (!BoostInRange(boost))
        throw UsageError("--boost " + Quoted(text) + " is too large; the factor must stay below 1048576");
    return boost;
}
