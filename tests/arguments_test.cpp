#include "app/arguments.h"

#include <gtest/gtest.h>

#include <vector>

namespace frg {
namespace {

TEST(Arguments, OnlyHelpAndVersionAreTaken) {
    struct Case {
        std::vector<const char*> argv;
        Invocation expected;
    };
    const Case cases[] = {
        {{"frg9600"}, Invocation::Run},
        {{"frg9600", "--help"}, Invocation::Help},
        {{"frg9600", "-h"}, Invocation::Help},
        {{"frg9600", "--version"}, Invocation::Version},
        {{"frg9600", "--port"}, Invocation::Misuse},
        {{"frg9600", "1"}, Invocation::Misuse},
        {{"frg9600", "--help", "--version"}, Invocation::Misuse},
        {{"frg9600", ""}, Invocation::Misuse},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(invocationOf(static_cast<int>(c.argv.size()), c.argv.data()), c.expected)
            << c.argv.size();
    }
    EXPECT_EQ(versionText(), "frg9600 " FRG9600_VERSION "\n");
}

}  // namespace
}  // namespace frg
