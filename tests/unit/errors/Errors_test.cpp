/*
 * Checks what each error class constructor leaves in message, errorID, toString, className, name
 * and the stack trace. It also checks that an Error thrown inside a kiln::Exception comes back out
 * as its payload.
 */
#include "velum/errors/ArgumentError.h"
#include "velum/errors/EOFError.h"
#include "velum/errors/Error.h"
#include "velum/errors/RangeError.h"
#include "kiln/Exception.h"
#include "tests/support/TestFramework.h"

#include <gtest/gtest.h>

namespace {

using namespace velum::errors;

class ErrorsFamily : public ::testing::Test {
protected:
    void SetUp() override { velum::test::startFrameworkOnce(); }
};

TEST_F(ErrorsFamily, MessagesIdsAndTexts)
{
    struct Case {
        kiln::Ref<Error> error;
        kiln::Dynamic message;
        int errorID;
        const char* text;
        const char* className;
    };
    // An EOFError with no arguments gets its own message and ID 2030, and a missing message prints
    // as "null". A fractional ID of 7.9 is cut to 7, and a number message stays a number yet
    // prints as text.
    const Case cases[] = {
        {kiln::make<EOFError>(), "End of file was encountered", 2030, "End of file was encountered", "velum.errors.EOFError"},
        {kiln::make<RangeError>(), "", 0, "", "velum.errors.RangeError"},
        {kiln::make<RangeError>("index 4 out of range"), "index 4 out of range", 0, "index 4 out of range",
         "velum.errors.RangeError"},
        {kiln::make<ArgumentError>("not a child", 2025), "not a child", 2025, "not a child", "velum.errors.ArgumentError"},
        {kiln::make<ArgumentError>(), kiln::Dynamic(), 0, "null", "velum.errors.ArgumentError"},
        {kiln::make<Error>("Timer delay", 7.9), "Timer delay", 7, "Timer delay", "velum.errors.Error"},
        {kiln::make<Error>(42), 42, 0, "42", "velum.errors.Error"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.error->message == c.message) << c.text;
        // The stored type is checked too, so 42 must not be turned into the string "42".
        EXPECT_EQ(c.error->message.type(), c.message.type()) << c.text << ": the message is kept as given";
        EXPECT_EQ(c.error->errorID, c.errorID) << c.text;
        EXPECT_EQ(c.error->toString(), c.text);
        EXPECT_EQ(c.error->className(), c.className);
        EXPECT_TRUE(c.error->name.isNull()) << c.text;
        EXPECT_EQ(c.error->getStackTrace(), "") << c.text;
    }
}

TEST_F(ErrorsFamily, AnErrorTravelsAsTheExceptionPayload)
{
    try {
        throw kiln::Exception(kiln::make<EOFError>());
        // Reached only if the throw does not leave the try block.
        ADD_FAILURE() << "nothing was thrown";
    } catch (const kiln::Exception& e) {
        // The payload comes back as an Error through as<Error>, and the exception's text is that
        // error's message.
        auto* error = e.payload().as<Error>();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->errorID, 2030);
        EXPECT_EQ(e.text(), "End of file was encountered");
    }
}

} // namespace
