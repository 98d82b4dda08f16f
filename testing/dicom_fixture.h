// DICOM files assembled byte by byte for the reader's tests: the preamble,
// the file meta group with a NUL-padded transfer syntax, then a dataset in
// explicit or implicit value representation.  Independent of the reader.
#ifndef KOLV_DICOM_FIXTURE_H
#define KOLV_DICOM_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

namespace dicom_fixture {

enum class Syntax {
    ExplicitLittle,  // 1.2.840.10008.1.2.1
    ImplicitLittle,  // 1.2.840.10008.1.2
    ExplicitBig,     // 1.2.840.10008.1.2.2 (its dataset is still written little-endian)
};

// The transfer syntax's UID as written: NUL-padded to an even length.
std::string SyntaxValue(Syntax syntax);

// A DICOM file under construction.  Elements of group 2 are always written
// with their value representation; the others as the syntax says.
class Writer {
public:
    // The 128-byte preamble, `magic` (normally "DICM") and the meta group
    // with the given transfer syntax value.
    explicit Writer(Syntax syntax, const std::string& magic = "DICM");
    Writer(Syntax syntax, const std::string& transferSyntaxValue, const std::string& magic);

    // One element with its value; `vr` decides the length field in explicit
    // syntaxes.  `length` replaces the value's own length in the header when
    // given (a lying length).
    Writer& element(uint16_t group, uint16_t element, const char* vr, const std::string& value);
    Writer& elementWithLength(uint16_t group, uint16_t element, const char* vr, uint32_t length,
                              const std::string& value);

    // Short conveniences.
    Writer& us(uint16_t group, uint16_t element, uint16_t value);          // US, 2 bytes
    Writer& text(uint16_t group, uint16_t element, const char* vr,         // blank-padded
                 const std::string& value);
    Writer& sizes(uint16_t columns, uint16_t rows);                         // (0028,0011), (0028,0010)
    Writer& photometric(const std::string& value);                          // (0028,0004)
    Writer& pixels(const std::vector<uint16_t>& values);                    // (7FE0,0010) OW

    // Sequences and items of undefined length, and their delimiters.
    Writer& beginSequence(uint16_t group, uint16_t element);
    Writer& beginItem();
    Writer& itemWithLength(uint32_t length);
    Writer& endItem();
    Writer& endSequence();

    Writer& raw(const std::string& bytes);
    const std::string& bytes() const { return mBytes; }
    size_t size() const { return mBytes.size(); }

private:
    void u16(uint16_t v);
    void u32(uint32_t v);
    void header(uint16_t group, uint16_t element, const char* vr, uint32_t length);
    bool mImplicit;
    std::string mBytes;
};

// Little-endian 16-bit pixels as bytes.
std::string PixelBytes(const std::vector<uint16_t>& values);

// A whole monochrome image: meta group, a few ordinary elements, the
// photometric interpretation, the sizes and the pixels.
std::string Image(Syntax syntax, const std::string& photometric, uint16_t columns, uint16_t rows,
                  const std::vector<uint16_t>& values);

// The same with any pixel layout: (0028,0002) Samples per Pixel and
// (0028,0100) Bits Allocated as given, the pixel data as raw bytes (OB for
// 8-bit samples, OW otherwise), such as an 8-bit colour or a 32-bit image.
std::string ImageWithLayout(Syntax syntax, const std::string& photometric, uint16_t columns,
                            uint16_t rows, uint16_t samplesPerPixel, uint16_t bitsAllocated,
                            const std::string& pixelBytes);

}  // namespace dicom_fixture

#endif
