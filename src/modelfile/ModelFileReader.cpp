#include "modelfile/ModelFileReader.h"

#include "service/FileReading.h"

namespace ORVEX2 {
namespace {

// The format's built-in key: 794 printable characters. Together with the caller's
// key it fixes the byte transform of every model file; it is a constant of the file
// format, not a secret (the scrambling only keeps the files from being plain ONNX).
constexpr char builtInKey[] =
    "P1bEeguMhu3@*jD-hG'Bj/wgnWal5]MG*g)}m:C~_T{4m[Q-XkAh>vA9K,Zcc0xa{+5yOE})D-bI"
    "_&W2)WpwfLF8[GP<J-s^'uG3zf[ZQh/8Up!Zw(y<=~xB`m6TN_}.,T5oO%CD5qTjXvafO;P]#,gq"
    "x8}.%'E^a2U!]hyOc*C>eM+hw.lt8H1Ds*KPSJMTd+[:q:&gL7%j(fn87*,2Ml]LA|xH^R/g+7Rd"
    "{>K#wb^j>'xYoJUgS2{yuu5'x].2HDVA>,W]PS3+Rnoso.iZ5u6F+mi1uifgY)5A:0_`**xE4n9A"
    "fy^8v$K0@5<:^t;Nib-=F&>F]GPqI&RE)4)qRq|i$K)3e/XM&~'f$@^2_S'F6EVPpAyTRP>2Y~cx"
    "n@dmp&o)sGBa0odGY-]e_IA(+K~`.::WCP+&{]Wu0)s4cDSiX=>4SVcj.&6N+)}P%k_2US!*j~LO"
    "ur'g_A|T'sEE7{)fWNU9CJ>!V`LYSRL|<(&2}OEXA#a4YW+09s,2Wiq]si8%y()r{g0j1iI%hANK"
    "6}KiFDI{T.v,=AqXRZk(tAPM]0QeOy7#JyWS~2@KR5CvxdB'RMS&'CU<Tni]UP28OXx=CmX+8q5u"
    "Q^=+MjI=<_L<484~XU0N1E~:dCWC$7vriyEFKSU+oSPmWR=ZeUgGekj%m<)lm9TZ'4JP~^X:ms!T"
    "OhQk|J(D&&j3z,Tm[fo]mML8~`<kLitQm2_*W*J#|[JM|-/f-8b1S*u0HO5C}{H`@sbOWBl/]22L"
    "IChq0w2/y0|6u9RoT7(WWAj5lK|n[>yEV4";
constexpr size_t builtInKeyLength = sizeof(builtInKey) - 1;
static_assert(builtInKeyLength == 794, "the built-in key has 794 characters");

// Character i of the derived key mixes built-in character i with the caller's key,
// repeated along the built-in key. An empty caller key leaves the built-in key as it is.
std::vector<uint8_t> derivedKey(const std::string& modelKey) {
    std::vector<uint8_t> key(builtInKey, builtInKey + builtInKeyLength);
    if (modelKey.empty()) {
        return key;
    }
    for (size_t i = 0; i < builtInKeyLength; ++i) {
        const auto caller = static_cast<uint8_t>(modelKey[i % modelKey.size()]);
        key[i] = static_cast<uint8_t>(key[i] ^ static_cast<uint8_t>(caller * 5 + i));
    }
    return key;
}

// Byte j is combined with derived-key character j mod 794 and with the number of
// whole key lengths before it, so that equal runs of bytes do not repeat with the key.
uint8_t roundOf(size_t position) { return static_cast<uint8_t>(position / builtInKeyLength); }

}  // namespace

void scrambleModelBytes(std::vector<uint8_t>& bytes, const std::string& modelKey) {
    const std::vector<uint8_t> key = derivedKey(modelKey);
    for (size_t j = 0; j < bytes.size(); ++j) {
        bytes[j] = static_cast<uint8_t>(static_cast<uint8_t>(bytes[j] + roundOf(j)) ^ key[j % key.size()]);
    }
}

void unscrambleModelBytes(std::vector<uint8_t>& bytes, const std::string& modelKey) {
    const std::vector<uint8_t> key = derivedKey(modelKey);
    for (size_t j = 0; j < bytes.size(); ++j) {
        bytes[j] = static_cast<uint8_t>((bytes[j] ^ key[j % key.size()]) - roundOf(j));
    }
}

std::pair<std::string, std::vector<uint8_t>> readModelFile(std::string path, std::string modelKey) {
    // A file that cannot be read (a directory included) holds no network.
    std::string text;
    readWholeFile(path, text, kMaxModelFileBytes);
    std::vector<uint8_t> bytes(text.begin(), text.end());
    unscrambleModelBytes(bytes, modelKey);
    text.assign(bytes.begin(), bytes.end());
    return {std::move(text), std::move(bytes)};
}

}  // namespace ORVEX2
