// SPDX-License-Identifier: Apache-2.0
// The device URI rule and the declared picture sizes, on folders and bytes
// made here.
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device_policy.h"
#include "picture_size.h"

namespace {

// Checks, case by case from tables, which device URIs may be used, which file a job gets in the
// output folder, and which size a picture's first bytes declare. The DeviceUri tests work on real
// folders and symlinks, since the answers depend on where a path leads and not only on its text.
// Each of them makes a Folder, a new directory under /tmp that the destructor removes with its
// contents, so runs do not meet each other's files. The picture test needs only byte arrays.
struct Folder {
    std::string path;
    Folder()
    {
        // mkdtemp writes the real name over the X's, so the pattern has to be a writable array and
        // not a literal.
        char pattern[] = "/tmp/kz-policy.XXXXXX";
        path = mkdtemp(pattern);
    }
    // rm -rf removes a symlink itself and does not follow it, so the targets of the links planted
    // by the tests, /etc/passwd among them, stay as they are.
    ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

TEST(DeviceUri, OnlyNetworkDevicesAndFoldersInsideTheOutputFolder)
{
    Folder root;
    const std::string out = root.path + "/out";
    mkdir(out.c_str(), 0755);
    mkdir((out + "/kz").c_str(), 0755);
    mkdir((root.path + "/other").c_str(), 0755);
    std::ofstream(out + "/file.prn") << "x";
    symlink((root.path + "/other").c_str(), (out + "/escape").c_str());
    // Several refused paths begin with the allowed folder as text: out/kz/../.. resolves to the
    // parent of out, and out/escape to its sibling "other". Comparing prefixes of the URI would
    // let them through.
    const struct {
        std::string uri;
        std::string folder;
        bool allowed;
    } cases[] = {
        {"socket://192.0.2.1:9100", "", true},
        {"usb://Korvu/KZ-5100?serial=1", "", true},
        {"ipp://printer.local/ipp/print", "", true},
        {"ipps://printer.local/ipp/print", "", true},
        {"file://" + out, "", false},  // no output folder: no file device
        {"file://" + out, out, true},
        {"file://" + out + "/kz", out, true},
        {"file://" + out + "/kz/", out, true},
        {"file://" + out + "/file.prn", out, false},  // a file, not a folder
        {"file://" + out + "/escape", out, false},    // a symlink out of it
        {"file://" + out + "/kz/../..", out, false},
        {"file://" + root.path + "/other", out, false},
        {"file://" + out + "x", out, false},  // a name that only begins like it
        {"file:///etc/passwd", out, false},
        {"file:///dev/null", out, false},
        {"file://otherhost" + out, out, false},
        {"http://192.0.2.1/", out, false},
        {"x", out, false},
        {"", out, false},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(kzapp::deviceUriAllowed(c.uri.c_str(), c.folder, &why), c.allowed) << c.uri;
        // A reason is set exactly when the URI is refused.
        EXPECT_EQ(why.empty(), c.allowed) << c.uri;
    }
}

TEST(DeviceUri, EachJobGetsANewFileNamedAfterIt)
{
    Folder root;
    const std::string uri = "file://" + root.path;
    symlink("/etc/passwd", (root.path + "/taken.prn").c_str());
    std::string path;
    std::string why;
    // The order matters, as all cases share one folder: the link holds taken.prn, the first case
    // creates taken-2.prn, and the second must therefore move on to taken-3.prn. In "../../etc/x"
    // each slash becomes "_", and the leading dot brings "job" in front.
    const struct {
        const char* jobName;
        std::string file;
    } cases[] = {
        {"taken", "taken-2.prn"},  // never through the symlink
        {"taken", "taken-3.prn"},
        {"../../etc/x", "job.._.._etc_x.prn"},
        {".hidden", "job.hidden.prn"},
        {"", "job.prn"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(kzapp::createJobFile(uri.c_str(), root.path, c.jobName, &path, &why)) << why;
        EXPECT_EQ(path, root.path + "/" + c.file);
    }
    // The URI's folder does not lie inside the output folder given here, so no file may be made.
    EXPECT_FALSE(kzapp::createJobFile(uri.c_str(), root.path + "/elsewhere", "x", &path, &why));
}

TEST(PictureSize, ReadFromTheHeaderAlone)
{
    // Ends right after the height: 8 bytes of signature, 4 of length, 4 of type, then 0x0000ea60 =
    // 60000 and 0x0000012c = 300, 24 bytes in all. One byte less cuts the height.
    const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0,
        0xea, 0x60, 0, 0, 0x01, 0x2c};
    // SOI, an APP0 segment of 16 bytes, then a baseline frame of 300 x 200.
    const unsigned char jpeg[] = {0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0xff,
        0xc0, 0, 17, 8, 0, 200, 0x01, 0x2c, 3};
    // A scan (0xff 0xda) that comes before any frame header: no size has been declared by then.
    const unsigned char scanFirst[] = {0xff, 0xd8, 0xff, 0xda, 0, 8, 0, 0, 0, 0, 0, 0};
    // The length 22 for the JPEG is 2 bytes of SOI, 18 of APP0 with its marker, and the frame's
    // marker alone.
    const struct {
        const unsigned char* bytes;
        size_t length;
        bool known;
        uint32_t width;
        uint32_t height;
    } cases[] = {
        {png, sizeof png, true, 60000, 300},
        {png, sizeof png - 1, false, 0, 0},
        {jpeg, sizeof jpeg, true, 300, 200},
        {jpeg, 22, false, 0, 0},  // the frame header is not within the bytes
        {scanFirst, sizeof scanFirst, false, 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t width = 0;
        uint32_t height = 0;
        EXPECT_EQ(kzapp::declaredPictureSize(c.bytes, c.length, &width, &height), c.known);
        if (c.known) {
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
        }
    }
}

}  // namespace
