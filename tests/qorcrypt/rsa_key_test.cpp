// RSA keys in DER and PEM.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base64.h"
#include "hex.h"
#include "qorcrypt/src/rsa_key_der.h"
#include "qorcrypt/src/rsa_pem.h"

namespace {

using qorcrypt::RsaKeyParts;

// One key of 512 bits, as OpenSSL writes it.
const std::string pkcs1 = R"(-----BEGIN RSA PRIVATE KEY-----
MIIBOgIBAAJBAJmRji3DBHN4mMaCaa5T5RpbDEEda2K0ZZSd+8bbxWjLpxNcA6JL
IXXq8SmNlhL6bC2x9x/vTVzWDSA0K7rMleECAwEAAQJBAI6OLOLUJvyeFYwpIbtf
S8zEekKz8ayl86obYc7+0mltO0qilVp4t9Jp7O3mKy0PD0fGWM13Og3ITvGPBFlm
CXECIQDK6BH5bsa88MDN34ZR37v4qEmWaSPxT1IBAOlSa9TAhQIhAMHAhnZKgDIy
UbmV+BisCWzdZMX5rgtx6YG7MYaVE0ytAiBXpw70uMUDo+E2TkRBJCyYi2JWpo7P
VJuxMUqZv1lF3QIgEWIsrkBQ8DADlRsXf18wGUxj1j9oli5KPRGGiASoDqECIDub
qgGiISdQlpcA1lC7mUaLgbaxO2PChbZXYQi/1dPV
-----END RSA PRIVATE KEY-----
)";
const std::string pkcs8 = R"(-----BEGIN PRIVATE KEY-----
MIIBVAIBADANBgkqhkiG9w0BAQEFAASCAT4wggE6AgEAAkEAmZGOLcMEc3iYxoJp
rlPlGlsMQR1rYrRllJ37xtvFaMunE1wDokshderxKY2WEvpsLbH3H+9NXNYNIDQr
usyV4QIDAQABAkEAjo4s4tQm/J4VjCkhu19LzMR6QrPxrKXzqhthzv7SaW07SqKV
Wni30mns7eYrLQ8PR8ZYzXc6DchO8Y8EWWYJcQIhAMroEfluxrzwwM3fhlHfu/io
SZZpI/FPUgEA6VJr1MCFAiEAwcCGdkqAMjJRuZX4GKwJbN1kxfmuC3HpgbsxhpUT
TK0CIFenDvS4xQOj4TZOREEkLJiLYlamjs9Um7ExSpm/WUXdAiARYiyuQFDwMAOV
Gxd/XzAZTGPWP2iWLko9EYaIBKgOoQIgO5uqAaIhJ1CWlwDWULuZRouBtrE7Y8KF
tldhCL/V09U=
-----END PRIVATE KEY-----
)";
const std::string publicKey = R"(-----BEGIN PUBLIC KEY-----
MFwwDQYJKoZIhvcNAQEBBQADSwAwSAJBAJmRji3DBHN4mMaCaa5T5RpbDEEda2K0
ZZSd+8bbxWjLpxNcA6JLIXXq8SmNlhL6bC2x9x/vTVzWDSA0K7rMleECAwEAAQ==
-----END PUBLIC KEY-----
)";
const std::string pkcs1Public = R"(-----BEGIN RSA PUBLIC KEY-----
MEgCQQCZkY4twwRzeJjGgmmuU+UaWwxBHWtitGWUnfvG28Voy6cTXAOiSyF16vEp
jZYS+mwtsfcf701c1g0gNCu6zJXhAgMBAAE=
-----END RSA PUBLIC KEY-----
)";

std::string numbersOf(const RsaKeyParts& key) {
    std::string text;
    for (const QorRsaNumber& number :
         {key.n, key.e, key.d, key.p, key.q, key.dp, key.dq, key.qinv}) {
        text += hex(number.bytes, number.size) + " ";
    }
    return text;
}

// The numbers in hexadecimal, or nothing where the text is refused.
std::string readPem(const std::string& text) {
    const std::vector<char> exact(text.begin(), text.end());
    RsaKeyParts key{};
    qorcrypt::RsaPem pem;
    if (pem.readPrivateKey(exact.data(), exact.size(), &key) ||
        pem.readPublicKey(exact.data(), exact.size(), &key)) {
        return numbersOf(key);
    }
    return numbersOf(key) == numbersOf({}) ? "" : "touched";
}

std::string readDer(const Bytes& der) {
    RsaKeyParts key{};
    if (qorcrypt::readPrivateKeyDer(der.data(), der.size(), &key) ||
        qorcrypt::readPublicKeyDer(der.data(), der.size(), &key)) {
        return numbersOf(key);
    }
    return numbersOf(key) == numbersOf({}) ? "" : "touched";
}

Bytes derOf(const std::string& pem) {
    const std::size_t begin = pem.find('\n');
    const std::string text = pem.substr(begin, pem.find("\n-----END") - begin);
    Bytes der(text.size());
    der.resize(Base64Decode(reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<unsigned int>(text.size()), der.data(),
                            static_cast<unsigned int>(der.size())));
    return der;
}

TEST(RsaKey, ReadsAllFormsOfAKey) {
    const std::string n =
        "99918e2dc304737898c68269ae53e51a5b0c411d6b62b465949dfbc6dbc568cba7135c03a24b2175eaf1298d"
        "9612fa6c2db1f71fef4d5cd60d20342bbacc95e1";
    EXPECT_EQ(readPem(publicKey), n + " 010001       ");
    EXPECT_EQ(readPem(pkcs1Public), readPem(publicKey));
    const std::string whole = readPem(pkcs1);
    EXPECT_EQ(whole.rfind(n + " 010001 8e8e2ce2", 0), 0u) << whole;
    EXPECT_NE(whole.find(" 3b9baa01a2212750"), std::string::npos) << whole;
    EXPECT_EQ(readPem(pkcs8), whole);
    for (const std::string& pem : {pkcs1, pkcs8, publicKey, pkcs1Public}) {
        Bytes der = derOf(pem);
        EXPECT_EQ(readDer(der), readPem(pem));
        for (std::size_t size = 0; size < der.size(); ++size) {
            EXPECT_EQ(readDer(Bytes(der.begin(), der.begin() + long(size))), "") << size;
        }
        der.push_back(0);
        EXPECT_EQ(readDer(der), "") << "a byte behind the key";
    }
}

std::string edited(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    return at == std::string::npos ? "no such text" : text.replace(at, from.size(), to);
}

TEST(RsaKey, TakesPemAsToolsWriteIt) {
    const std::string begin = "-----BEGIN PUBLIC KEY-----";
    const std::string end = "-----END PUBLIC KEY-----";
    const struct {
        const char* name;
        std::string text;
        bool good;
    } rows[] = {
        {"text before", "Key of a-b:\n-----\n" + publicKey, true},
        {"other block before", edited(pkcs1, "RSA PRIVATE", "EC") + publicKey, true},
        {"text behind", publicKey + "more", true},
        {"no last line feed", publicKey.substr(0, publicKey.size() - 1), true},
        {"carriage returns", edited(edited(publicKey, "-\nM", "-\r\nM"), "K0", "K\r\n0"), true},
        {"blanks", edited(edited(publicKey, "MFw", " M F\tw"), begin, begin + " "), true},
        {"begin within a line", " " + publicKey, false},
        {"text behind begin", edited(publicKey, begin, begin + "x"), false},
        {"no begin", edited(publicKey, begin, ""), false},
        {"no end", edited(publicKey, end, ""), false},
        {"cut off in the end line", publicKey.substr(0, publicKey.size() - 2), false},
        {"other end", edited(publicKey, end, "-----END RSA PUBLIC KEY-----"), false},
        {"wrong form for the label", edited(edited(pkcs1Public, "RSA ", ""), "RSA ", ""), false},
        {"bad digit", edited(publicKey, "MFw", "M*w"), false},
        {"digit beyond ASCII", edited(publicKey, "MFw", "M\xC6w"), false},
        {"no padding", edited(publicKey, "==", ""), false},
        {"half the padding", edited(publicKey, "==", "="), false},
        {"padding inside", edited(publicKey, "MFww", "MF=="), false},
        {"bits under the padding", edited(publicKey, "AQ==", "AR=="), false},
        {"nothing inside", begin + "\n" + end + "\n", false},
        {"padding only", begin + "\n====\n" + end + "\n", false},
        {"encrypted", edited(pkcs1, "MIIB", "Proc-Type: 4,ENCRYPTED\n\nMIIB"), false},
        {"encrypted, by label",
         edited(edited(pkcs8, "N PR", "N ENCRYPTED PR"), "END PR", "END ENCRYPTED PR"), false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(readPem(row.text), row.good ? readPem(publicKey) : "") << row.name;
    }
}

TEST(RsaKey, TakesOnlyDer) {
    const std::string numbers = "020105020103020101020101020101020101020101020101";
    const std::string privateKey = "301b020100" + numbers;
    const std::string rsa = "300d06092a864886f70d0101010500";
    const struct {
        const char* name;
        std::string der;
        const char* numbers;
    } rows[] = {
        {"public", "3006020105020103", "05 03       "},
        {"sign byte", "300702020085020103", "85 03       "},
        {"private", privateKey, "05 03 01 01 01 01 01 01 "},
        {"wrapped public", "301a" + rsa + "0309003006020105020103", "05 03       "},
        {"wrapped private", "3031020100" + rsa + "041d" + privateKey, "05 03 01 01 01 01 01 01 "},
        {"attributes", "3035020100" + rsa + "041d" + privateKey + "a0023000",
         "05 03 01 01 01 01 01 01 "},
        {"two attributes", "3035020100" + rsa + "041d" + privateKey + "a000a000", ""},
        {"more than two primes", "301b020101" + numbers, ""},
        {"wrapped version 1", "3031020101" + rsa + "041d" + privateKey, ""},
        {"a number too many", "301e020100" + numbers + "020101", ""},
        {"long length for a short one", "308106020105020103", ""},
        {"leading zero in a length", "30820006020105020103", ""},
        {"indefinite length", "30800201050201030000", ""},
        {"length of nine bytes", "3089010000000000000006020105020103", ""},
        {"length beyond all memory", "3088ffffffffffffffff020105020103", ""},
        {"inner length too long", "3006020105020203", ""},
        {"leading zero in a number", "300702020005020103", ""},
        {"negative number", "3006020185020103", ""},
        {"zero", "3006020100020103", ""},
        {"empty number", "30050200020103", ""},
        {"set instead of a sequence", "3106020105020103", ""},
        {"other algorithm", "301a300d06092a864886f70d01010205000309003006020105020103", ""},
        {"unused bits", "301a" + rsa + "0309013006020105020103", ""},
        {"empty bit string", "3011" + rsa + "0300", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(readDer(unhex(row.der)), row.numbers) << row.name;
    }
}

} // namespace
