/*
 * Builds DICOM byte streams for tests. Writer appends each value to mBytes least significant byte
 * first. Its constructor writes a 128-byte preamble, the given magic and a group 0002 meta header.
 * Element helpers return the Writer so that calls can be chained, and sequences and items are
 * opened and closed by explicit calls. Image and ImageWithLayout chain these helpers into a
 * minimal image and return its bytes.
 */
#include "dicom_fixture.h"

#include <cstring>

namespace dicom_fixture {

std::string SyntaxValue(Syntax syntax) {
    const char* uid = syntax == Syntax::ExplicitLittle   ? "1.2.840.10008.1.2.1"
                      : syntax == Syntax::ImplicitLittle ? "1.2.840.10008.1.2"
                                                         : "1.2.840.10008.1.2.2";
    std::string value(uid);
    // Odd-length UIDs get a trailing NUL; "1.2.840.10008.1.2" has 17 characters and becomes 18.
    if (value.size() % 2 != 0) value.push_back('\0');
    return value;
}

Writer::Writer(Syntax syntax, const std::string& magic)
    : Writer(syntax, SyntaxValue(syntax), magic) {}

Writer::Writer(Syntax syntax, const std::string& transferSyntaxValue, const std::string& magic)
    : mImplicit(false) {
    mBytes.assign(128, '\0');
    mBytes.replace(0, 8, "PREAMBLE");
    // The magic is appended exactly as passed, so a test can write any prefix after the preamble.
    mBytes += magic;
    const std::string version("\x00\x01", 2);
    std::string sopClass("1.2.840.10008.5.1.4.1.1.7");
    // The 25-character class UID is padded to 26 so that its length stays even.
    sopClass.push_back('\0');
    // The group length counts the meta elements after it.
    Writer meta(*this);
    meta.mBytes.clear();
    meta.element(0x0002, 0x0001, "OB", version);
    meta.element(0x0002, 0x0002, "UI", sopClass);
    meta.element(0x0002, 0x0010, "UI", transferSyntaxValue);
    std::string length(4, '\0');
    const uint32_t n = static_cast<uint32_t>(meta.mBytes.size());
    // The count is stored little-endian; n = 0x3A gives bytes 3A 00 00 00.
    for (int i = 0; i < 4; ++i) length[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    element(0x0002, 0x0000, "UL", length);
    mBytes += meta.mBytes;
    // This is set only after the meta header is written, so group 0002 always carries an explicit
    // VR.
    mImplicit = syntax == Syntax::ImplicitLittle;
}

void Writer::u16(uint16_t v) {
    mBytes.push_back(static_cast<char>(v & 0xFF));
    mBytes.push_back(static_cast<char>(v >> 8));
}

void Writer::u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) mBytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void Writer::header(uint16_t group, uint16_t element, const char* vr, uint32_t length) {
    u16(group);
    u16(element);
    // In implicit syntax the VR is left out and a 4-byte length follows the tag, except in group
    // 0002.
    if (mImplicit && group > 2) {
        u32(length);
        return;
    }
    mBytes.append(vr, 2);
    static const char* const kLong[] = {"OB", "OF", "OW", "SQ", "UT", "UN"};
    bool isLong = false;
    for (const char* l : kLong) isLong = isLong || strncmp(vr, l, 2) == 0;
    // These VRs take two zero bytes and a 32-bit length; other VRs keep only the low 16 bits of
    // the length.
    if (isLong) {
        u16(0);
        u32(length);
    } else {
        u16(static_cast<uint16_t>(length));
    }
}

Writer& Writer::element(uint16_t group, uint16_t element, const char* vr,
                        const std::string& value) {
    return elementWithLength(group, element, vr, static_cast<uint32_t>(value.size()), value);
}

// `length` need not match value.size(), so a test can write an inconsistent length field.
Writer& Writer::elementWithLength(uint16_t group, uint16_t element, const char* vr,
                                  uint32_t length, const std::string& value) {
    header(group, element, vr, length);
    mBytes += value;
    return *this;
}

Writer& Writer::us(uint16_t group, uint16_t element, uint16_t value) {
    std::string v;
    v.push_back(static_cast<char>(value & 0xFF));
    v.push_back(static_cast<char>(value >> 8));
    return this->element(group, element, "US", v);
}

Writer& Writer::text(uint16_t group, uint16_t element, const char* vr, const std::string& value) {
    std::string v(value);
    // Text is padded with a space to an even length; "MONOCHROME2" (11 characters) becomes 12.
    if (v.size() % 2 != 0) v.push_back(' ');
    return this->element(group, element, vr, v);
}

Writer& Writer::sizes(uint16_t columns, uint16_t rows) {
    // Rows (0028,0010) are written before columns (0028,0011) to keep tags ascending, although the
    // parameters come in the other order.
    us(0x0028, 0x0010, rows);
    return us(0x0028, 0x0011, columns);
}

Writer& Writer::photometric(const std::string& value) {
    return text(0x0028, 0x0004, "CS", value);
}

Writer& Writer::pixels(const std::vector<uint16_t>& values) {
    return element(0x7FE0, 0x0010, "OW", PixelBytes(values));
}

Writer& Writer::beginSequence(uint16_t group, uint16_t element) {
    // An undefined length (0xFFFFFFFF) means the sequence must later be closed with endSequence.
    header(group, element, "SQ", 0xFFFFFFFFu);
    return *this;
}

Writer& Writer::beginItem() { return itemWithLength(0xFFFFFFFFu); }

// Item tags are written without a VR in either syntax.
Writer& Writer::itemWithLength(uint32_t length) {
    u16(0xFFFE);
    u16(0xE000);
    u32(length);
    return *this;
}

Writer& Writer::endItem() {
    u16(0xFFFE);
    u16(0xE00D);
    u32(0);
    return *this;
}

Writer& Writer::endSequence() {
    u16(0xFFFE);
    u16(0xE0DD);
    u32(0);
    return *this;
}

Writer& Writer::raw(const std::string& bytes) {
    mBytes += bytes;
    return *this;
}

// 0x1234 becomes the bytes 34 12.
std::string PixelBytes(const std::vector<uint16_t>& values) {
    std::string bytes;
    for (uint16_t v : values) {
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>(v >> 8));
    }
    return bytes;
}

std::string Image(Syntax syntax, const std::string& photometric, uint16_t columns, uint16_t rows,
                  const std::vector<uint16_t>& values) {
    return ImageWithLayout(syntax, photometric, columns, rows, 1, 16, PixelBytes(values));
}

std::string ImageWithLayout(Syntax syntax, const std::string& photometric, uint16_t columns,
                            uint16_t rows, uint16_t samplesPerPixel, uint16_t bitsAllocated,
                            const std::string& pixelBytes) {
    Writer w(syntax);
    // Tags are appended in ascending order, and pixel data uses OB when 8 bits are allocated and
    // OW otherwise.
    w.text(0x0008, 0x0060, "CS", "MR")
        .text(0x0010, 0x0010, "PN", "Anonymous^Patient")
        .us(0x0028, 0x0002, samplesPerPixel)
        .photometric(photometric)
        .sizes(columns, rows)
        .us(0x0028, 0x0100, bitsAllocated)
        .element(0x7FE0, 0x0010, bitsAllocated == 8 ? "OB" : "OW", pixelBytes);
    return w.bytes();
}

}  // namespace dicom_fixture
