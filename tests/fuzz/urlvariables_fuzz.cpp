// Decodes arbitrary bytes as form-variable text. Beyond the sanitizers' checks (no read past
// the text, whatever "%" sequences it ends with), it checks that the text form is stable:
// encoding the decoded variables and decoding that text again gives the same variables, except
// that a variable with the empty name does not survive (its pair starts with "=") and no
// variables at all encode as the empty text, which decodes to one empty-named variable.
#include "velum/net/URLVariables.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using velum::net::URLVariables;
using Vars = std::vector<std::pair<std::string, std::string>>;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "urlvariables_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string source(reinterpret_cast<const char*>(data), size);
    auto decoded = kiln::make<URLVariables>(source);
    const Vars first = decoded->variables();

    const std::string text = decoded->toString();
    for (char c : text)
        check((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
                  || c == '.' || c == '%' || c == '=' || c == '&',
              "the encoded text holds a character that is neither kept nor an escape nor a separator");
    auto again = kiln::make<URLVariables>(text);

    Vars expected;
    if (first.empty()) {
        expected = {{"", ""}};
    } else {
        for (const auto& variable : first)
            if (!variable.first.empty())
                expected.push_back(variable);
    }
    check(again->variables() == expected, "decoding the encoded variables changed them");
    check(again->fieldNames().size() == expected.size(), "field names and variables disagree");
    return 0;
}
