// RSA keys in DER and PEM.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hex.h"
#include "qorcrypto_rsa.h"

namespace {

constexpr QorRsaResult taken = QorRsaResult::BadKey;
constexpr QorRsaResult refused = QorRsaResult::BadEncoding;

struct Row {
    const char* name;
    std::string key;
    bool isTaken;
};

std::string edited(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

// The numbers of what is taken are no key: n = 5, e = 3, all others 1.
TEST(RsaKey, TakesPemAsToolsWriteIt) {
    const std::string pem = "-----BEGIN PUBLIC KEY-----\nMBowDQYJKoZIhvcNAQEBBQADCQAwBgIBBQIBAw==\n"
                            "-----END PUBLIC KEY-----\n";
    const std::string privatePem =
        "-----BEGIN RSA PRIVATE KEY-----\nMBsCAQACAQUCAQMCAQECAQECAQECAQECAQECAQE=\n"
        "-----END RSA PRIVATE KEY-----\n";
    const std::string encrypted = edited(privatePem, "MBs", "Proc-Type: 4,ENCRYPTED\n\nMBs");
    const Row rows[] = {
        {"private before damaged private", pem + privatePem + encrypted, true},
        {"damaged private behind public", pem + encrypted, false},
        {"text around", "Key of a-b:\n-----\n" + pem + "more", true},
        {"blanks", edited(edited(pem, "MBow", " M B\tow\r"), "KEY-----", "KEY----- \r"), true},
        {"text behind begin", edited(pem, "KEY-----", "KEY-----x"), false},
        {"cut off in the end line", pem.substr(0, pem.size() - 2), false},
        {"no digit", edited(pem, "MBo", "M\xC6o"), false},
        {"padding only", edited(pem, "MBowDQYJKoZIhvcNAQEBBQADCQAwBgIBBQIBAw", "=="), false},
        {"bits under the padding", edited(pem, "Aw==", "Ax=="), false},
    };
    for (const Row& row : rows) {
        const std::vector<char> exact(row.key.begin(), row.key.end());
        EXPECT_EQ(QorRsaKey().LoadPem(exact.data(), exact.size()), row.isTaken ? taken : refused)
            << row.name;
    }
}

TEST(RsaKey, TakesOnlyDer) {
    const std::string numbers = "020105020103020101020101020101020101020101020101";
    const std::string longNumbers = "027b" + std::string(246, '5') + "020103";
    const Row rows[] = {
        {"sign byte", "300702020085020103", true},
        {"more than two primes", "301b020101" + numbers, false},
        {"long length for a short one", "308106020105020103", false},
        {"leading zero in a length", "3083000080" + longNumbers, false},
        {"length of nine bytes", "3089010000000000000080" + longNumbers, false},
        {"length beyond all memory", "3088ffffffffffffffff020105020103", false},
        {"leading zero in a number", "300702020005020103", false},
        {"negative number", "3006020185020103", false},
        {"zero", "3006020105020100", false},
        {"other algorithm", "301a300d06092a864886f70d01010205000309003006020105020103", false},
    };
    for (const Row& row : rows) {
        // With a byte behind it, and cut at each place.
        const Bytes der = unhex(row.key + "00");
        for (std::size_t size = der.size(); size > 0; size--) {
            const Bytes exact(&der[0], &der[0] + size);
            const bool isTaken = row.isTaken && size == der.size() - 1;
            EXPECT_EQ(QorRsaKey().LoadDer(exact.data(), size), isTaken ? taken : refused)
                << row.name << ", " << size;
        }
    }
}

} // namespace
