/*
 * Renders a finished or failed run as one line of JSON, and picks between that, the plain summary
 * and nothing. JsonSummary and JsonFailure both fill an ordered object, so keys come out in the
 * order they were added. Texts pass through AddText, and Line does the final serialising for both.
 */
#include "json_summary.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "options.h"

namespace {

using Json = nlohmann::ordered_json;

// Every byte in two hex digits, for names JSON's strings cannot carry.
std::string HexBytes(const std::string& text)
{
    std::string hex;
    char pair[3];
    // As a signed char, 0xE9 would print as ffffffe9 and be cut to "ff" by the three-byte buffer;
    // unsigned gives "e9".
    for (const unsigned char byte : text) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

// The serialiser is its own judge: with its default handler, dump throws type_error on bytes that
// are not UTF-8.
bool IsValidUtf8(const std::string& text)
{
    try {
        (void)Json(text).dump();
        return true;
    } catch (const Json::type_error&) {
        return false;
    }
}

void AddText(Json& object, const std::string& key, const std::string& text)
{
    object[key] = text;
    if (!IsValidUtf8(text)) object[key + "_hex"] = HexBytes(text);
}

// The replace handler keeps dump from throwing on bad bytes, and the indent of -1 keeps the object
// on one line.
std::string Line(const Json& object) { return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; }

}  // namespace

std::string JsonSummary(const RunSummary& summary)
{
    Json object = Json::object();
    for (const SummaryField& field : SummaryFields(summary)) {
        switch (field.kind) {
        case SummaryField::Kind::Text:
            AddText(object, field.key, field.text);
            break;
        case SummaryField::Kind::Integer:
            object[field.key] = field.integer;
            break;
        // The level of silence, -infinity, has no JSON number: null.
        case SummaryField::Kind::Real:
            object[field.key] = field.real;
            break;
        }
    }
    return Line(object);
}

std::string JsonFailure(const std::string& input, const std::string& output, const std::string& error)
{
    Json object = Json::object();
    AddText(object, "input", input);
    AddText(object, "output", output);
    AddText(object, "error", error);
    return Line(object);
}

std::string ReportText(Report report, const RunSummary& summary)
{
    switch (report) {
    case Report::Summary:
        return FormatSummary(summary);
    case Report::Json:
        return JsonSummary(summary);
    case Report::Quiet:
        break;
    }
    return {};
}
