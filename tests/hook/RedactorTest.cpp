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

// Every alternative of every masking row: each prefix, token-type letter, mode word, label
// word, option and program the rows list, with one made-up sample each. The samples are put
// together from pieces so that no whole token stands in the source.
TEST(RedactorTest, MasksEveryAlternativeOfEachRow) {
    const std::string alnum20 = "Ab1Cd2Ef3Gh4Ij5Kl6Mn";  // 20 letters and digits
    const std::string upper16 = "IOSFODNN7EXAMPLE";
    struct Row {
        std::string input;
        std::string expected;
    };
    auto whole = [](const std::string& token) { return Row{"say " + token + " done", "say " + M + " done"}; };
    auto labelled = [](const std::string& label, const std::string& value, const std::string& rest = "") {
        return Row{label + value + rest, label + M + rest};
    };
    std::vector<Row> rows;
    // A private key in PEM form, for each kind of label.
    for (const std::string label : {"PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE KEY", "DSA PRIVATE KEY",
                                    "OPENSSH PRIVATE KEY", "ENCRYPTED PRIVATE KEY"})
        rows.push_back({"k=-----BEGIN " + label + "-----\nMIIB" + alnum20 + "\n-----END " + label + "----- ok",
                        "k=" + M + " ok"});
    // Cloud access key ids: long-term and temporary.
    for (const std::string prefix : {"AKIA", "ASIA"}) rows.push_back(whole(prefix + upper16));
    // The source-hosting service's five token types, and its fine-grained tokens.
    for (const std::string type : {"p", "o", "u", "s", "r"}) rows.push_back(whole("gh" + type + "_" + alnum20 + "0123"));
    rows.push_back(whole("github_" "pat_" + alnum20 + "_x"));
    // The second hosting service.
    rows.push_back(whole("glpat" "-" + alnum20));
    // The AI provider's keys, plain and with each sub-prefix.
    for (const std::string prefix : {"sk-", "sk-proj-", "sk-svcacct-"}) rows.push_back(whole(prefix + alnum20));
    // The payment service: three key types in both modes.
    for (const std::string type : {"sk", "pk", "rk"})
        for (const std::string mode : {"live", "test"}) rows.push_back(whole(type + "_" + mode + "_" + alnum20));
    // The chat workspace service's six token types.
    for (const std::string type : {"b", "a", "p", "r", "s", "e"})
        rows.push_back(whole("xox" + type + "-" + "1234567890-" + alnum20));
    // The cloud API keys (35 characters after the prefix) and the registry tokens (36).
    rows.push_back(whole("AI" "za" + alnum20 + "_-abcdefghijklm"));
    rows.push_back(whole("npm" "_" + alnum20 + "0123456789abcdef"));
    // A JSON Web Token.
    rows.push_back(whole("ey" "J" + alnum20 + "." + alnum20 + "." + alnum20));
    // Authorization headers, each scheme word.
    for (const std::string scheme : {"Bearer", "basic", "TOKEN"})
        rows.push_back(labelled("curl -H 'Authorization: " + scheme + " ", "abc123", "' x"));
    // Assignments to variables whose names speak of secrets, each name word, both separators.
    for (const std::string name : {"SECRET", "TOKEN", "PASSWORD", "PASSWD", "API_KEY", "APIKEY", "ACCESS_KEY",
                                   "ACCESSKEY", "PRIVATE_KEY", "PRIVATEKEY", "CREDENTIAL", "CREDENTIALS"}) {
        rows.push_back(labelled("export MY_" + name + "_X=", "hunter2", " && run"));
        rows.push_back(labelled("my_" + name + ": ", "hunter2"));
    }
    // Password and token options, each name, joined by "=" or a blank, one or two hyphens.
    for (const std::string option : {"password", "passwd", "token", "secret", "api-key", "apikey"}) {
        rows.push_back(labelled("tool --" + option + "=", "hunter2", " x"));
        rows.push_back(labelled("tool -" + option + " ", "hunter2", " x"));
    }
    // The password option of each MySQL and MariaDB client.
    for (const std::string client : {"mysql", "mysqldump", "mysqladmin", "mysqlimport", "mysqlsh", "mariadb",
                                     "mariadb-dump"})
        rows.push_back(labelled(client + " -u root -p", "hunter2", " shop"));
    rows.push_back(labelled("MYSQL_PWD=", "hunter2", " mysql shop"));
    rows.push_back(labelled("sshpass -p ", "hunter2", " ssh host"));
    rows.push_back(labelled("redis-cli -h cache -a ", "hunter2", " ping"));
    rows.push_back(labelled("git clone https://alice:", "hunter2", "@example.com/r.git"));

    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(Redactor::redact(row.input, 2000), row.expected);
        EXPECT_TRUE(Redactor::containsSecret(row.input));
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

TEST(RedactorTest, MasksPastTheCutSoNoTokenKeepsItsHead) {
    const std::string token = "ghp_" + std::string(36, 'A');
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9." + std::string(5000, 'p') + ".sig0123456789";
    auto padded = [](size_t length) { return std::string(length, 'x') + ' '; };
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // 29 characters of the token lie before the cut, then 9, then 1: masked whole each time.
        {"mostBefore", padded(1970) + token, padded(1970) + M + "\u2026"},
        {"fewBefore", padded(1990) + token, padded(1990) + M + "\u2026"},
        {"oneBefore", padded(1998) + token, padded(1998) + M + "\u2026"},
        {"fixedLength", padded(1990) + "AKIAIOSFODNN7EXAMPLE tail", padded(1990) + M + "\u2026"},
        // A token far longer than the look past the cut.
        {"longWebToken", padded(1990) + jwt + " tail", padded(1990) + M + "\u2026"},
        // A label across the cut stays with its masked value.
        {"labelAcrossCut", std::string(1995, 'x') + " API_TOKEN=hunter2 tail",
         std::string(1995, 'x') + " API_TOKEN=" + M + "\u2026"},
        // Starting right at the cut: nothing of it is shown.
        {"atTheCut", padded(1999) + token, padded(1999) + "\u2026"},
        {"pastTheCut", std::string(2000, 'y') + " AKIAIOSFODNN7EXAMPLE", std::string(2000, 'y') + "\u2026"},
        // A mask before the cut leaves the cut where it was in the text.
        {"maskBefore", token + " " + std::string(2100, 'x'), M + " " + std::string(1959, 'x') + "\u2026"},
        {"exactlyAtLimit", padded(1959) + token, padded(1959) + M},
    };
    for (const auto& c : cases) EXPECT_EQ(Redactor::redact(c.text, 2000), c.expected) << c.name;
}

TEST(RedactorTest, WordBoundariesOfTheMaskingRows) {
    const std::string key = "AKIAIOSFODNN7EXAMPLE";
    struct Case {
        const char* name;
        std::string text;
        bool masked;
    };
    const std::vector<Case> cases = {
        {"superscriptTwo", key + "\u00b2", true},
        {"circledOne", "\u2460" + key, true},
        {"vulgarHalf", key + "\u00bd", true},
        {"zeroWidthSpace", key + "\u200b", true},
        {"blank", key + " ", true},
        {"accentedLetter", key + "\u00e9", false},
        {"combiningMark", key + "\u0301", false},
        {"arabicIndicDigit", key + "\u0663", false},
        {"connectorPunctuation", key + "\u203f", false},
        {"zeroWidthJoiner", key + "\u200d", false},
        {"zeroWidthNonJoiner", "\u200c" + key, false},
        {"romanNumeral", key + "\u216b", false},
        {"underscore", "_" + key, false},
    };
    for (const auto& c : cases) {
        std::string expected = c.text;
        if (c.masked) expected.replace(expected.find(key), key.size(), M);
        EXPECT_EQ(Redactor::redact(c.text, 2000), expected) << c.name;
    }
    // The same class ends the token rows and opens the label rows.
    EXPECT_EQ(Redactor::redact("ghp_" + std::string(36, 'B') + "\u2460", 2000), M + "\u2460");
    EXPECT_EQ(Redactor::redact("\u00b2MYSQL_PWD=hunter2", 2000), "\u00b2MYSQL_PWD=" + M);
    EXPECT_EQ(Redactor::redact("\u00e9MYSQL_PWD=hunter2", 2000), "\u00e9MYSQL_PWD=hunter2");
}

TEST(RedactorTest, SharpSStandsForDoubleSInKeyNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"DB_PA\u00dfWORD=hunter2", "DB_PA\u00dfWORD=" + M},
        {"export PA\u1e9eWD=hunter2", "export PA\u1e9eWD=" + M},
        {"ACCE\u00df_KEY: abc", "ACCE\u00df_KEY: " + M},
        {"login --pa\u00dfword=hunter2", "login --pa\u00dfword=" + M},
        {"login -PA\u1e9eWD hunter2", "login -PA\u1e9eWD " + M},
        {"DB_PA\u00df\u00dfWORD=hunter2", "DB_PA\u00df\u00dfWORD=hunter2"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Redactor::redact(text, 2000), expected) << text;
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
