// Big numbers, RSA and random bytes without memory, and where the system has no random bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "failing_calls.h"
#include "qorcrypto.h"

namespace {

constexpr char fails[] = "memory ENOMEM 0";

TEST(NumbersTorture, WithoutMemory) {
    using N = QorBigNum;
    N a;
    N b;
    ASSERT_TRUE(a.SetHex("f123456789abcdef0123456789abcdef0123456789abcdef") && b.SetHex("10001"));
    const struct {
        const char* name;
        bool (*operation)(N& out, const N& a, const N& b);
    } cases[] = {
        {"hex", [](N& out, const N&, const N&) { return out.SetHex("12"); }},
        {"copy", [](N& out, const N& x, const N&) { return out.CopyFrom(x); }},
        {"add", [](N& out, const N& x, const N& y) { return out.Add(x, y); }},
        {"subtract", [](N& out, const N& x, const N& y) { return out.Subtract(x, y); }},
        {"multiply", [](N& out, const N& x, const N& y) { return out.Multiply(x, y); }},
        {"shift", [](N& out, const N& x, const N&) { return out.ShiftLeft(x, 99); }},
        {"mod", [](N& out, const N& x, const N& y) { return out.Mod(x, y); }},
        {"gcd", [](N& out, const N& x, const N& y) { return out.Gcd(x, y); }},
        {"inverse", [](N& out, const N& x, const N& y) { return out.ModInverse(y, x); }},
        {"power", [](N& out, const N& x, const N& y) { return out.ModExp(y, x, x); }},
    };
    for (const auto& c : cases) {
        const auto operation = [&] {
            N out;
            N before;
            {
                const torture::Aside aside;
                static_cast<void>(out.SetWord(5) && before.SetWord(5));
            }
            const bool done = c.operation(out, a, b);
            return done || out.Compare(before) == 0 ? static_cast<int>(done) : -1;
        };
        torture::failEach({{c.name, operation, fails}});
    }
}

constexpr char pem[] = R"(-----BEGIN RSA PRIVATE KEY-----
MIIBOgIBAAJBAMB7o+lX14B8YuvMGacVdrE2/FM6JgfGuJtx4s7s+L8Ty8lB4n67
OQPnje+W7OEozN801Blrh2SRksPFzvixsdMCAwEAAQJBALzflfN+kqQtahPe7r0Z
PqKeRfKU+IRg5v0BP4G03lD/MQBW2bOBVqG/Qxtk1nwzCAevOyTYiAHCsqPj8AEP
hyECIQD6f1C53cPgX1NT7WGhXc/GUeSmlH1cAbSxIxueB01dTQIhAMS2FAXTq4bO
8YzQxC8Ny6AK3zTHrrIOkdU6mgeFtDufAiBbGlCmuIPTp3erz2qxgGffjcsl1l1d
R/WKcuVJbQhzBQIgIP7tsuCDiBRUXityjPYCbvED6cWI3yMkgSDYT2S1C78CIGHs
bD+FPEvUOM8vwSzm0MjbzdpqHH0Voh4ZcU772YFw
-----END RSA PRIVATE KEY-----
)";
constexpr unsigned char data[] = "some bytes";

TEST(RsaTorture, WithoutMemory) {
    using Result = QorRsaResult;
    QorRsaKey key;
    ASSERT_EQ(key.LoadPem(pem, sizeof pem - 1), Result::Ok);
    unsigned char signature[64];
    unsigned char secret[64];
    ASSERT_EQ(key.SignType1(data, sizeof data, signature, sizeof signature), Result::Ok);
    ASSERT_EQ(key.EncryptType2(data, sizeof data, secret, sizeof secret), Result::Ok);
    unsigned char out[64];
    std::size_t size = 0;
    const auto row = [](const char* name, auto operation) {
        const auto run = [operation] {
            const Result result = operation();
            return result == Result::NoMemory ? 0 : result == Result::Ok ? 1 : -1;
        };
        return torture::Row{name, run, fails};
    };
    torture::failEach({
        row("a key", [] { return QorRsaKey().LoadPem(pem, sizeof pem - 1); }),
        row("a copy", [&] { return QorRsaKey().CopyFrom(key); }),
        row("a signature", [&] { return key.SignType1(data, sizeof data, out, sizeof out); }),
        row("a check", [&] { return key.VerifyType1(data, sizeof data, signature, 64); }),
        row("a recovery", [&] { return key.RecoverType1(signature, 64, out, 64, &size); }),
        row("encryption", [&] { return key.EncryptType2(data, sizeof data, out, sizeof out); }),
        row("decryption", [&] { return key.DecryptType2(secret, 64, out, 64, &size); }),
        row("one that tells nothing",
            [&] { return key.DecryptType2OrRandom(secret, 64, out, sizeof data); }),
    });
}

TEST(RandomTorture, HasADeviceThatFails) {
    static unsigned char out[(1 << 20) + 1]; // more than a seed is good for
    const auto fill = [] {
        memset(out, 0, sizeof out);
        const int done = QorRandomBytes(out, sizeof out);
        const bool empty =
            std::all_of(std::begin(out), std::end(out), [](int b) { return b == 0; });
        return (done == 0) == empty ? done : -1;
    };
    torture::failEach({{"random bytes", fill,
                        "open EMFILE 0, open EINTR 1, fstat EIO 0, read EIO 0, "
                        "read EINTR 1, read one-byte 1"}});
}

} // namespace
