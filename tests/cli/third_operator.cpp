// A third operator's row, linked into a copy of textrel-send in place of the
// program's own extraOperators(): a gateway of the tests' own, with codes, a
// form and a rule of its own. Nothing else of the program knows of it.

#include "core/send/operators.h"

namespace textrel {
namespace {

constexpr std::string_view kCodes[] = {"700", "707"};
constexpr FormFieldRule kForm[] = {
    {"op", FieldValue::CodeNumber},
    {"to", FieldValue::Number},
    {"text", FieldValue::Message},
    {"from", FieldValue::Fixed, "textrel"},
};

constexpr Operator kRows[] = {{
    .name = "TESTCOM",
    .key = "testcom",
    .variable = "TEXTREL_TESTCOM_HOST",
    .builtInAddress = "sms.testcom.example",
    .codes = kCodes,
    .codeChosen = true,
    .path = "/api/send",
    .query = "v=1",
    .form = kForm,
}};

}  // namespace

std::span<const Operator> extraOperators() {
    return kRows;
}

}  // namespace textrel
