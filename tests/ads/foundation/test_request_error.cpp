/*
 * Checks how request errors are put together from a code and optional details, and how the plainer
 * internal errors differ from them. A request error carries its text under both the description
 * and the failure-reason key, and may add an underlying error or an HTTP status. The tests compare
 * whole dictionaries where no extra key may appear, and count keys where one must be absent.
 * Everything is built inside device.run, and the system-version text gets a fresh simulator for
 * each case.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ads/foundation/GADDevice.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/foundation/NSError+GADInternalErrorAdditions.h"
#include "platform/sim/Simulator.h"

namespace {

// Serves as the message of code 0 and also as the fallback for codes without a message of their
// own, such as 14, 100 and -1.
const std::string kInvalidRequest =
    "Request Error: Invalid ad request parameter(s). Check the Xcode console for details.";

class RequestErrorTest : public ::testing::Test {
protected:
    Simulator sim;
    Device& device = sim.addDevice();
};

TEST_F(RequestErrorTest, CodesKeepTheirNumberAndTakeTheirMessage) {
    device.run([] {
        const std::vector<std::pair<long, std::string>> cases{
            {0, kInvalidRequest},
            {1, "Request Error: No ad to show."},
            {5, "Request Error: The Vozodo Ad request was unable to be fulfilled before a timeout occurred."},
            {11, "Request Error: Internal error."},
            {13, "Request Error: Received invalid response."},
            {14, kInvalidRequest},
            {100, kInvalidRequest},
            {-1, kInvalidRequest},
        };
        // The code is kept even when its message is the fallback: 100 stays 100. Comparing the
        // complete userInfo also shows that a plain error has neither an underlying error nor an
        // HTTP status.
        for (const auto& [code, message] : cases) {
            auto e = GADRequestError::errorWithCode(code);
            EXPECT_EQ(e.domain, "com.vozodo.ads");
            EXPECT_EQ(e.code, code);
            EXPECT_EQ(e.userInfo, (Dictionary{{NSLocalizedDescriptionKey, Value(message)},
                                              {NSLocalizedFailureReasonErrorKey, Value(message)}}))
                << code;
        }
    });
}

TEST_F(RequestErrorTest, ConstructorsFillMessageUnderlyingErrorAndHttpStatus) {
    device.run([] {
        // Without a custom message the text falls back to the standard one for the code; a given
        // message replaces it entirely, with no "Request Error:" prefix added.
        EXPECT_EQ(GADRequestError::errorWithCodeCustomMessage(3, std::nullopt).localizedDescription(),
                  "Request Error: Server error processing the request.");
        auto custom = GADRequestError::errorWithCodeCustomMessage(3, "Invalid ad size");
        EXPECT_EQ(custom.userInfo[NSLocalizedFailureReasonErrorKey], Value("Invalid ad size"));

        // A missing underlying error leaves its key out of the dictionary, so callers can test for
        // presence, and the text is again the standard one for the code.
        auto noUnderlying = GADRequestError::errorWithCodeUnderlyingError(2, std::nullopt);
        EXPECT_EQ(noUnderlying.localizedDescription(), "Request Error: A network error occurred.");
        EXPECT_EQ(noUnderlying.userInfo.count(NSUnderlyingErrorKey), 0u);

        // The underlying error's description wins over the text of the outer code: code 5 would
        // otherwise give the timeout sentence. The original error can be recovered unchanged from
        // the dictionary.
        auto timedOut = gad_errorWithCode(2, "Timed out");
        auto wrapped = GADRequestError::errorWithCodeUnderlyingError(5, timedOut);
        EXPECT_EQ(wrapped.localizedDescription(), "Timed out");
        EXPECT_EQ(NSErrorFromValue(wrapped.userInfo[NSUnderlyingErrorKey]), timedOut);

        // Only errors are kept as underlying errors.
        auto withString = GADRequestError(2, nullptr, 0, std::nullopt, Value("not an error"));
        EXPECT_EQ(withString.userInfo.count(NSUnderlyingErrorKey), 0u);

        // Zero and negative statuses count as no status, so the key is absent. A positive one is
        // stored as readable text and not as a number.
        for (long status : {0L, -1L}) {
            EXPECT_EQ(GADRequestError::errorWithCodeRequestHTTPStatusCode(3, nullptr, status).userInfo.count("HttpStatus"),
                      0u);
        }
        auto notFound = GADRequestError::errorWithCodeRequestHTTPStatusCode(3, nullptr, 404);
        EXPECT_EQ(notFound.userInfo["HttpStatus"], Value("HTTP status 404: not found"));
        // The conversion to a plain NSError carries over domain, code and userInfo.
        EXPECT_EQ(notFound.error(), (NSError{notFound.domain, notFound.code, notFound.userInfo}));
    });
}

// The text is made once per process, whichever error comes first and
// whether or not the device's static facts were cached by then.
TEST(RequestErrorOSVersion, CodeFourNamesTheSystemVersionAndTheMinimum) {
    struct Case {
        const char* name;
        std::function<void()> before;
    };
    // Each row is what happens on the device before code 4 is first asked for. In the middle row
    // another error is made while the facts are still uncached, which must not leave a text
    // without the version.
    const std::vector<Case> cases = {
        {"cached first", [] { GADDevice::sharedInstance()->cacheStaticParameters(); }},
        {"another error first, then cached",
         [] {
             GADRequestError::errorWithCode(1);
             GADDevice::sharedInstance()->cacheStaticParameters();
         }},
        {"never cached", [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new simulator per row gives a new process, since a text already made would otherwise
        // hide the effect of the next row. The version has to be in the facts before the device is
        // added.
        Simulator sim;
        DeviceFacts facts;
        facts.systemVersion = "5.1.1";
        Device& device = sim.addDevice(facts);
        device.run([&] {
            c.before();
            EXPECT_EQ(GADRequestError::errorWithCode(4).localizedDescription(),
                      "Request Error: This device's OS is 5.1.1. It is below the minimum of 6.0.");
        });
    }
}

TEST_F(RequestErrorTest, PlatformInitializerMakesAnInternalErrorAroundWhatWasAsked) {
    device.run([] {
        // The requested domain and code do not become those of the result. They go, with their
        // userInfo, into an underlying error, while the outer one has the library's domain and
        // code 11.
        auto e = GADRequestError::errorWithDomainCodeUserInfo("other.domain", 42, Dictionary{{"k", Value("v")}});
        EXPECT_EQ(e.domain, "com.vozodo.ads");
        EXPECT_EQ(e.code, 11);
        EXPECT_EQ(e.localizedDescription(), "Request Error: Internal error.");
        EXPECT_EQ(NSErrorFromValue(e.userInfo[NSUnderlyingErrorKey]),
                  (NSError{"other.domain", 42, Dictionary{{"k", Value("v")}}}));
    });
}

TEST_F(RequestErrorTest, InternalErrors) {
    device.run([] {
        // Unlike a request error, an internal error without a message gets an empty userInfo and
        // no fallback text. With a message, both text keys are filled.
        EXPECT_EQ(gad_errorWithCode(2, std::nullopt), (NSError{"com.vozodo.ads.private", 2, {}}));
        EXPECT_EQ(gad_errorWithDomain("d", 3, "Invalid ad size"),
                  (NSError{"d", 3,
                           Dictionary{{NSLocalizedDescriptionKey, Value("Invalid ad size")},
                                      {NSLocalizedFailureReasonErrorKey, Value("Invalid ad size")}}}));
        // Only 1 to 3 have a text here. The neighbours 0 and 4 yield no value, so a caller has to
        // handle the absence itself.
        const std::vector<std::pair<long, std::optional<std::string>>> cases{
            {0, std::nullopt},
            {1, "File could not be read."},
            {2, "Internal error."},
            {3, "Invalid argument."},
            {4, std::nullopt},
        };
        for (const auto& [code, text] : cases) EXPECT_EQ(gad_localizedDescriptionForErrorCode(code), text) << code;
    });
}

}  // namespace
