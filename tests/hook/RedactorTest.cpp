#include "hook/Redactor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "model/Text.h"

namespace brask {
namespace {

const std::string M(Redactor::mask);

struct MaskCase {
    const char* name;
    std::string input;
    std::string expected;
};

// One real-looking secret per kind. The values are made up; several are the services' own
// documentation examples.
std::vector<MaskCase> maskCases() {
    std::string pem =
        "-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEAu1SU1LfVLPHCozMxH2Mo4lgOEePzNm0tRgeLezV6ffAt0gun\n"
        "-----END RSA PRIVATE KEY-----";
    return {
        {"pemKey", "cat <<EOF\n" + pem + "\nEOF", "cat <<EOF\n" + M + "\nEOF"},
        {"pemKeyWithoutEnd", "key: -----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\nmore",
         "key: " + M},
        {"pemKeyPlainLabel", "-----BEGIN PRIVATE KEY-----\nMIIEvQ\n-----END PRIVATE KEY----- tail", M + " tail"},
        {"cloudAccessKey", "aws configure set aws_access_key_id AKIAIOSFODNN7EXAMPLE",
         "aws configure set aws_access_key_id " + M},
        {"cloudTemporaryKey", "id=ASIAY34FZKBOKMUTVV7A;", "id=" + M + ";"},
        {"hostingToken", "git clone https://ghp_1a2B3c4D5e6F7g8H9i0J1k2L3m4N5o6P7q8R@github.com/x/y",
         "git clone https://" + M + "@github.com/x/y"},
        {"hostingFineGrained", "GH=github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyz0123",
         "GH=" + M},
        {"secondHostingToken", "curl --header 'PRIVATE-TOKEN: glpat-xY3zA9bC_dE1fG2hI4jK' https://gitlab.example.com",
         "curl --header 'PRIVATE-TOKEN: " + M + "' https://gitlab.example.com"},
        {"aiProviderKey", "llm --key sk-proj-Ab3dEf6hIj9kLm2nOp5qRs8tUv1wXy4z run", "llm --key " + M + " run"},
        {"paymentKey", "stripe login --api-key sk_live_4eC39HqLyjWDarjtT1zdp7dc",
         "stripe login --api-key " + M},
        {"chatToken", "slack post xoxb-123456789012-1234567890123-AbCdEfGhIjKl", "slack post " + M},
        {"cloudApiKey", "maps?key=AIzaSyA1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q&x=1", "maps?key=" + M + "&x=1"},
        {"registryToken", "echo npm_Ab1Cd2Ef3Gh4Ij5Kl6Mn7Op8Qr9St0Uv1Wx2 >> .npmrc", "echo " + M + " >> .npmrc"},
        {"webToken",
         "curl -b session=eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0."
         "dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U x",
         "curl -b session=" + M + " x"},
        {"authorizationHeader", "curl -H \"Authorization: BeArEr abc.def-123\" https://api.example.com",
         "curl -H \"Authorization: BeArEr " + M + "\" https://api.example.com"},
        {"secretAssignment", "export DB_PASSWORD='hunter2' && run", "export DB_PASSWORD='" + M + "' && run"},
        {"passwordOption", "psql --password=hunter2 -h db", "psql --password=" + M + " -h db"},
        {"tokenOptionWithBlank", "deploy -token  s3cr3t", "deploy -token  " + M},
        {"mysqlPassword", "mysql -u root -phunter2 shop", "mysql -u root -p" + M + " shop"},
        {"mariadbDumpPassword", "mariadb-dump -p'hunter2' shop", "mariadb-dump -p'" + M + "' shop"},
        {"mysqlPasswordVariable", "MYSQL_PWD=hunter2 mysql shop", "MYSQL_PWD=" + M + " mysql shop"},
        {"sshpassPassword", "sshpass -p hunter2 ssh host", "sshpass -p " + M + " ssh host"},
        {"redisPassword", "redis-cli -h cache -a hunter2 ping", "redis-cli -h cache -a " + M + " ping"},
        {"webAddressPassword", "git remote add o https://alice:hunter2@example.com/repo.git",
         "git remote add o https://alice:" + M + "@example.com/repo.git"},
        {"keyInsideAssignment", "OPENAI_API_KEY=sk-Ab3dEf6hIj9kLm2nOp5qRs8tUv", "OPENAI_API_KEY=" + M},
        // Caseless patterns fold case the Unicode way: LONG S is an "s", KELVIN SIGN a "k".
        {"unicodeCaseFolding", "DB_\u017FECRET=hunter2 T\u2126=1 TO\u212AEN=abc",
         "DB_\u017FECRET=" + M + " T\u2126=1 TO\u212AEN=" + M},
        {"mixedCaseLabel", "Authorization: BEARER abc Api_Key: zz", "Authorization: BEARER " + M + " Api_Key: " + M},
    };
}

TEST(RedactorTest, MasksEveryKindOfSecret) {
    for (const auto& c : maskCases()) {
        EXPECT_EQ(Redactor::redact(c.input, 2000), c.expected) << c.name;
        EXPECT_TRUE(Redactor::containsSecret(c.input)) << c.name;
    }
}

TEST(RedactorTest, LeavesLookalikesAlone) {
    const std::string untouched[] = {
        "mkdir -p build && psql -phunter2",      // -p of programs outside the database clients
        "AKIAIOSFODNN7EXAMPL",                   // one character short
        "XAKIAIOSFODNN7EXAMPLE",                 // not at a word start
        "ghp_short",                             // too short
        "sk_live_123",                           // too short
        "git log --oneline",                     //
        "cat ~/notes/" + M + ".txt",             // an earlier mask
        "https://example.com:8080/path",         // a port, not a password
        "-----BEGIN PUBLIC KEY-----\nMIIB\n-----END PUBLIC KEY-----",
    };
    for (const auto& text : untouched) {
        EXPECT_EQ(Redactor::redact(text, 2000), text) << text;
        EXPECT_FALSE(Redactor::containsSecret(text)) << text;
    }
}

TEST(RedactorTest, EveryPatternCompiles) { EXPECT_EQ(Redactor::patterns().size(), 19u); }

TEST(RedactorTest, CutsByUserPerceivedCharacters) {
    std::string exact(2000, 'a');
    EXPECT_EQ(Redactor::redact(exact, 2000), exact);
    EXPECT_EQ(Redactor::redact(exact + "b", 2000), exact + "\u2026");

    // A letter with a combining accent and a family emoji count once each.
    std::string accented = "e\u0301";
    std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    EXPECT_EQ(Redactor::redact(accented + family + "x", 2), accented + family + "\u2026");
    EXPECT_EQ(Redactor::redact(accented + family, 2), accented + family);
    EXPECT_EQ(Redactor::redact("abc", 0), "\u2026");
    EXPECT_EQ(Redactor::redact("abc", -3), "\u2026");
    EXPECT_EQ(Redactor::redact("", 0), "");
}

TEST(RedactorTest, CutsBeforeMasking) {
    std::string pad(1970, 'x');
    pad += ' ';
    // 29 characters of the token survive the cut: still enough for its format.
    std::string token = "ghp_" + std::string(36, 'A');
    EXPECT_EQ(Redactor::redact(pad + token, 2000), pad + M + "\u2026");
    // Only 9 survive when the text is longer in front: too few, so nothing is masked.
    std::string longer(1990, 'x');
    longer += ' ';
    EXPECT_EQ(Redactor::redact(longer + token, 2000), longer + "ghp_AAAAA\u2026");
    // The cut text is what is masked: a secret past the limit is simply gone.
    EXPECT_EQ(Redactor::redact(std::string(2000, 'y') + " AKIAIOSFODNN7EXAMPLE", 2000),
              std::string(2000, 'y') + "\u2026");
}

TEST(RedactorTest, ContainsSecretLooksAtTheWholeText) {
    std::string text = std::string(3000, 'z') + " --token=abc";
    EXPECT_TRUE(Redactor::containsSecret(text));
}

TEST(RedactorTest, InvalidUTF8IsNoError) {
    std::string text = "\xff\xfe password=hunter2 \xc3";
    EXPECT_EQ(Redactor::redact(text, 2000), "\xff\xfe password=" + M + " \xc3");
}

TEST(RedactorTest, RunawayTextStillMaskedByThePatternsThatFinish) {
    // Many database client names without a password option make the lazy scans of those
    // rows expensive; the whole text must still come back, with the other secrets masked.
    std::string text = "AKIAIOSFODNN7EXAMPLE ";
    for (int i = 0; i < 40000; ++i) text += "mysql redis-cli ";
    auto start = std::chrono::steady_clock::now();
    std::string out = Redactor::redact(text, INT64_MAX);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(out.substr(0, M.size() + 1), M + " ");
    EXPECT_EQ(out.size(), text.size() - 20 + M.size());
    EXPECT_LT(seconds, 20.0);
}

}  // namespace
}  // namespace brask
