/*
 * Checks how a file name alone decides its extension, MIME type and FileType; no file is opened.
 * Two tables of names drive the tests: one pins down the extension, the other the two
 * classifications that follow from it.
 */
#include "model/media/media_types.h"

#include <gtest/gtest.h>

#include <string>

namespace ov {
namespace {

struct extension_case {
  std::string name;
  std::string extension;
};

class file_extension_of : public testing::TestWithParam<extension_case> {};

TEST_P(file_extension_of, upper_cases_what_follows_the_last_dot) {
  EXPECT_EQ(file_extension(GetParam().name), GetParam().extension);
}

// Only the last dot counts, so "a.tar.gz" gives "GZ", and a name with no dot or with nothing after
// the last one gives an empty string. A leading dot is a dot like the others: ".profile" gives
// "PROFILE". The lengths 7 and 3 in the last case keep the NUL inside the strings, which would
// otherwise end at it.
INSTANTIATE_TEST_SUITE_P(names, file_extension_of,
                         testing::Values(extension_case{"IMG_0001.jpg", "JPG"}, extension_case{"a.tar.gz", "GZ"},
                                         extension_case{"README", ""}, extension_case{"", ""},
                                         extension_case{"café.png", "PNG"}, extension_case{"photo.Jpeg", "JPEG"},
                                         extension_case{"my.holiday.v2.HeIc", "HEIC"},
                                         extension_case{".profile", "PROFILE"}, extension_case{"archive.", ""},
                                         extension_case{".", ""}, extension_case{"a..", ""},
                                         extension_case{"a..b", "B"}, extension_case{"report.final_v2-x", "FINAL_V2-X"},
                                         extension_case{"song.mp3 ", "MP3 "},
                                         // Bytes outside a-z are kept as they are, UTF-8 included.
                                         extension_case{"menu.crêpe", "CRêPE"}, extension_case{"x.ÉTÉ", "ÉTÉ"},
                                         extension_case{std::string("nul.a\0b", 7), std::string("A\0B", 3)}));

struct kind_case {
  std::string name;
  std::string mime;
  FileType kind;
};

class classification_of : public testing::TestWithParam<kind_case> {};

// Both functions are asked about the same name, so a type added to one and not the other fails
// here.
TEST_P(classification_of, follows_the_extension_only) {
  EXPECT_EQ(mime_type(GetParam().name), GetParam().mime);
  EXPECT_EQ(media_kind_of(GetParam().name), GetParam().kind);
}

// The type expected of a name whose extension is missing or unknown, paired in the table below
// with FileType::other.
const std::string octets = "application/octet-stream";

// Matching ignores case but is otherwise exact: "photo.jpgx" and "photo.jpg " with its trailing
// space are unknown. "photo.JPG." has an empty extension, and "png" has none for want of a dot,
// while ".png" is an image.
INSTANTIATE_TEST_SUITE_P(
    names, classification_of,
    testing::Values(
        kind_case{"a.jpg", "image/jpeg", FileType::image}, kind_case{"a.JPEG", "image/jpeg", FileType::image},
        kind_case{"a.png", "image/png", FileType::image}, kind_case{"a.gif", "image/gif", FileType::image},
        kind_case{"photo.heic", "image/heic", FileType::image}, kind_case{"a.HeiF", "image/heif", FileType::image},
        kind_case{"notes.txt", "text/plain", FileType::text}, kind_case{"clip.MP4", "video/mp4", FileType::video},
        kind_case{"movie.mov", "video/quicktime", FileType::video}, kind_case{"scan.pdf", octets, FileType::other},
        kind_case{"notes", octets, FileType::other}, kind_case{"photo.jpe", octets, FileType::other},
        kind_case{"photo.jpgx", octets, FileType::other}, kind_case{"archive.", octets, FileType::other},
        kind_case{".png", "image/png", FileType::image}, kind_case{"png", octets, FileType::other},
        kind_case{"photo.jpg.zip", octets, FileType::other}, kind_case{"backup.zip.jpg", "image/jpeg", FileType::image},
        kind_case{"photo.jpg ", octets, FileType::other}, kind_case{"photo.JPG.", octets, FileType::other},
        kind_case{"", octets, FileType::other}));

}  // namespace
}  // namespace ov
