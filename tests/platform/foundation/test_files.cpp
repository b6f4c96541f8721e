/*
 * Tests path strings, search paths, the file manager, whole-file reads and writes, and file
 * handles. The path functions are checked as plain text operations; the remaining tests work on
 * real files in the sandbox of a simulated device, inside run(), because the default manager, the
 * search paths and the dates depend on the current device. Failures are checked through one helper
 * that looks at both the Cocoa code and the underlying POSIX error. Every fixture test starts with
 * its own simulator and device.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSFileHandle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/sim/Simulator.h"
#include "tests/support/DataText.h"

namespace {

using testsupport::bytes;

// Checks the full shape of a file error: the Cocoa domain and code, the path the caller is told
// about, and the POSIX error nested under it. The same errno can appear under different Cocoa
// codes, as ENOENT does for reads and for other operations, so both are passed in.
void expectFileError(const NSError& e, long code, const std::string& path, int posixError) {
    EXPECT_EQ(e.domain, NSCocoaErrorDomain);
    EXPECT_EQ(e.code, code);
    const Value info(e.userInfo);
    EXPECT_EQ(info[NSFilePathErrorKey], Value(path));
    EXPECT_EQ(info[NSUnderlyingErrorKey]["domain"], Value(NSPOSIXErrorDomain));
    EXPECT_EQ(info[NSUnderlyingErrorKey]["code"], Value(posixError));
    EXPECT_FALSE(e.localizedDescription().empty());
}

TEST(PathUtilities, OneArgumentOperations) {
    using Fn = std::string (*)(std::string_view);
    struct Case {
        const char* name;
        Fn fn;
        const char* in;
        const char* out;
    };
    // Trailing and repeated slashes do not count as components, so /tmp/ has the last component
    // tmp and the parent /. A leading dot marks a hidden name and not an extension: .profile has
    // none, while .scratch.tiff has tiff. A dot in a parent folder, as in /a.b/c, is ignored. One
    // extension is removed at a time, so scratch..tiff keeps one dot.
    const Case cases[] = {
        {"last", lastPathComponent, "/tmp/scratch.tiff", "scratch.tiff"},
        {"last", lastPathComponent, "/tmp/", "tmp"},
        {"last", lastPathComponent, "scratch///", "scratch"},
        {"last", lastPathComponent, "/", "/"},
        {"last", lastPathComponent, "", ""},
        {"ext", pathExtension, "/tmp/scratch.tiff", "tiff"},
        {"ext", pathExtension, ".scratch.tiff", "tiff"},
        {"ext", pathExtension, "/tmp/scratch..tiff", "tiff"},
        {"ext", pathExtension, "/tmp/scratch", ""},
        {"ext", pathExtension, "/tmp/.profile", ""},
        {"ext", pathExtension, "/a.b/c", ""},
        {"ext", pathExtension, "img.png/", "png"},
        {"deleteLast", stringByDeletingLastPathComponent, "/tmp/scratch.tiff", "/tmp"},
        {"deleteLast", stringByDeletingLastPathComponent, "/tmp/lock/", "/tmp"},
        {"deleteLast", stringByDeletingLastPathComponent, "/tmp/", "/"},
        {"deleteLast", stringByDeletingLastPathComponent, "/", "/"},
        {"deleteLast", stringByDeletingLastPathComponent, "scratch.tiff", ""},
        {"deleteExt", stringByDeletingPathExtension, "/tmp/scratch.tiff", "/tmp/scratch"},
        {"deleteExt", stringByDeletingPathExtension, "scratch.bundle/", "scratch"},
        {"deleteExt", stringByDeletingPathExtension, "scratch..tiff", "scratch."},
        {"deleteExt", stringByDeletingPathExtension, ".tiff", ".tiff"},
        {"deleteExt", stringByDeletingPathExtension, "/a.b/c", "/a.b/c"},
        {"deleteExt", stringByDeletingPathExtension, "/", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.name << "(\"" << c.in << "\")";
}

TEST(PathUtilities, TwoArgumentOperationsAndComponents) {
    using Fn = std::string (*)(std::string_view, std::string_view);
    struct Case {
        Fn fn;
        const char* path;
        const char* arg;
        const char* out;
    };
    // Joining leaves a single slash between components and none at the end: /tmp//a/ plus /b// is
    // /tmp/a/b. An extension goes after any trailing slash is removed, giving /tmp.tiff. Where it
    // cannot be added, because it contains a slash or the path is the root, the path comes back
    // unchanged.
    const Case cases[] = {
        {stringByAppendingPathComponent, "/tmp", "scratch.tiff", "/tmp/scratch.tiff"},
        {stringByAppendingPathComponent, "/tmp/", "scratch.tiff", "/tmp/scratch.tiff"},
        {stringByAppendingPathComponent, "/", "scratch.tiff", "/scratch.tiff"},
        {stringByAppendingPathComponent, "", "scratch.tiff", "scratch.tiff"},
        {stringByAppendingPathComponent, "/tmp//a/", "/b//", "/tmp/a/b"},
        {stringByAppendingPathComponent, "/tmp", "", "/tmp"},
        {stringByAppendingPathExtension, "/tmp/scratch.old", "tiff", "/tmp/scratch.old.tiff"},
        {stringByAppendingPathExtension, "/tmp/scratch.", "tiff", "/tmp/scratch..tiff"},
        {stringByAppendingPathExtension, "/tmp/", "tiff", "/tmp.tiff"},
        {stringByAppendingPathExtension, "scratch", "b/c", "scratch"},
        {stringByAppendingPathExtension, "/", "tiff", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.fn(c.path, c.arg), c.out) << c.path << " + " << c.arg;

    using List = std::vector<std::string>;
    EXPECT_EQ(pathComponents("tmp/scratch"), (List{"tmp", "scratch"}));
    EXPECT_EQ(pathComponents("/tmp//scratch"), (List{"/", "tmp", "scratch"}));
    // A trailing slash is kept as a last component of its own, unlike the repeated slash in the
    // middle above.
    EXPECT_EQ(pathComponents("/tmp/a/"), (List{"/", "tmp", "a", "/"}));
    EXPECT_EQ(pathComponents("/"), (List{"/"}));
    EXPECT_EQ(pathComponents(""), List{});
}

// Gives each test a fresh simulator with one device. sim must be declared before device, because
// members are initialised in that order and device refers to what sim.addDevice() returns.
class FilesTest : public ::testing::Test {
protected:
    Simulator sim;
    Device& device = sim.addDevice();

    // Builds a path in the first device's Documents folder; with no name it is the folder itself,
    // since appending an empty component changes nothing. The folder is asked of the device
    // directly, so this also works outside run().
    std::string docs(const std::string& name = {}) {
        return stringByAppendingPathComponent(device.documentsDirectory().string(), name);
    }
};

TEST_F(FilesTest, SearchPathsAreTheCurrentDevicesSandbox) {
    Device& other = sim.addDevice();
    std::string otherDocuments;
    // Taken while the second device runs, to show later that the same search gives each device its
    // own folder.
    other.run([&] { otherDocuments = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true)[0]; });
    device.run([&] {
        using List = std::vector<std::string>;
        const struct {
            NSSearchPathDirectory dir;
            std::string path;
            // Application Support is the exception: the search returns its path although the
            // folder has not been created yet.
            bool existsFromTheStart;
        } cases[] = {
            {NSDocumentDirectory, device.documentsDirectory().string(), true},
            {NSLibraryDirectory, device.libraryDirectory().string(), true},
            {NSCachesDirectory, device.cachesDirectory().string(), true},
            {NSApplicationSupportDirectory, (device.libraryDirectory() / "Application Support").string(), false},
        };
        auto fm = NSFileManager::defaultManager();
        for (const auto& c : cases) {
            EXPECT_EQ(NSSearchPathForDirectoriesInDomains(c.dir, NSUserDomainMask, true), List{c.path});
            // Starts as false and is expected to be false still when the path does not exist.
            bool isDirectory = false;
            EXPECT_EQ(fm->fileExistsAtPath(c.path, &isDirectory), c.existsFromTheStart) << c.path;
            EXPECT_EQ(isDirectory, c.existsFromTheStart);
        }
        // Without tilde expansion the path is relative to the home folder; expanding it afterwards
        // gives the same folder as the expanded search.
        EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, false),
                  List{"~/Library/Caches"});
        EXPECT_EQ(stringByExpandingTildeInPath("~/Library/Caches"), device.cachesDirectory().string());
        // Standardizing expands the tilde, drops dots and repeated slashes, and resolves each ..
        // against the component before it. Above the root there is nothing to remove, so /../a/..
        // is /. A relative path keeps what it cannot resolve: in a/../../b the first .. cancels a
        // and the second remains, giving ../b.
        for (const auto& [given, standard] : std::vector<std::pair<std::string, std::string>>{
                 {"~/Documents/../iTunesMetadata.plist", device.homeDirectory().string() + "/iTunesMetadata.plist"},
                 {"/a/./b//c/", "/a/b/c"},
                 {"/../a/..", "/"},
                 {"a/../../b", "../b"},
                 {"", ""}}) {
            EXPECT_EQ(stringByStandardizingPath(given), standard) << given;
        }
        // A domain without a sandbox folder gives an empty list, so taking the first element is
        // valid only for a search known to have a result.
        EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSSystemDomainMask, true), List{});
        EXPECT_EQ(NSHomeDirectory(), device.homeDirectory().string());
        // Unlike the other folders here, the temporary directory ends with a slash.
        EXPECT_EQ(NSTemporaryDirectory(), device.temporaryDirectory().string() + "/");
        EXPECT_NE(docs(), otherDocuments);
        // The default manager is one object per device: repeated calls on one device return the
        // same pointer, and another device gets a different one, as the end of this test shows.
        EXPECT_EQ(fm, NSFileManager::defaultManager());
    });
    std::shared_ptr<NSFileManager> mine, theirs;
    device.run([&] { mine = NSFileManager::defaultManager(); });
    other.run([&] { theirs = NSFileManager::defaultManager(); });
    EXPECT_NE(mine, theirs);
}

TEST_F(FilesTest, DirectoriesListRemoveAndReportMissingItems) {
    device.run([&] {
        auto fm = NSFileManager::defaultManager();
        NSError error;
        const std::string nested = docs("a/b/c");
        // Without intermediates the missing parents make the call fail, and the error names the
        // requested folder, not the parent that is absent.
        EXPECT_FALSE(fm->createDirectoryAtPath(nested, false, &error));
        expectFileError(error, NSFileNoSuchFileError, nested, ENOENT);
        ASSERT_TRUE(fm->createDirectoryAtPath(nested, true, &error));
        // Asking for an existing folder succeeds when intermediates are allowed and fails with
        // EEXIST when they are not.
        EXPECT_TRUE(fm->createDirectoryAtPath(nested, true));
        EXPECT_FALSE(fm->createDirectoryAtPath(nested, false, &error));
        expectFileError(error, NSFileWriteFileExistsError, nested, EEXIST);

        for (const char* name : {"b.txt", "a", ".hidden", "C"})
            ASSERT_TRUE(fm->createFileAtPath(docs(std::string("a/b/") + name), bytes(name)));
        // The listing is sorted by byte value, so the dot comes first and capital C before a. It
        // includes hidden files and the folder c made above, but does not descend into it.
        EXPECT_EQ(fm->contentsOfDirectoryAtPath(docs("a/b")),
                  (std::vector<std::string>{".hidden", "C", "a", "b.txt", "c"}));
        // A file in the way of a folder, with or without intermediates.
        EXPECT_FALSE(fm->createDirectoryAtPath(docs("a/b/C"), true, &error));
        EXPECT_EQ(error.code, NSFileWriteFileExistsError);
        // A path that exists but is no folder gives the unknown read error with ENOTDIR; a missing
        // path gives the no-such-file code.
        EXPECT_FALSE(fm->contentsOfDirectoryAtPath(docs("a/b/C"), &error));
        expectFileError(error, NSFileReadUnknownError, docs("a/b/C"), ENOTDIR);
        EXPECT_FALSE(fm->contentsOfDirectoryAtPath(docs("nowhere"), &error));
        expectFileError(error, NSFileReadNoSuchFileError, docs("nowhere"), ENOENT);

        EXPECT_TRUE(fm->removeItemAtPath(docs("a/b/C"), &error));
        // Removes the folder together with everything still in it, so no emptying is needed first.
        EXPECT_TRUE(fm->removeItemAtPath(docs("a"), &error));
        EXPECT_FALSE(fm->fileExistsAtPath(docs("a")));
        EXPECT_FALSE(fm->removeItemAtPath(docs("a"), &error));
        expectFileError(error, NSFileNoSuchFileError, docs("a"), ENOENT);
    });
}

TEST_F(FilesTest, MoveAndCopyNeverReplaceAndCopiesKeepDates) {
    device.run([&] {
        auto fm = NSFileManager::defaultManager();
        NSError error;
        ASSERT_TRUE(fm->createDirectoryAtPath(docs("tree/sub"), true));
        // The half second shows that copying keeps the fraction of the modification date.
        ASSERT_TRUE(fm->createFileAtPath(docs("tree/sub/leaf"), bytes("leaf"),
                                         {{NSFileModificationDate, Value(Date{1000.5})}}));
        // The link's target is relative, so in a copied tree it leads to the copy's own leaf and
        // not back to the original.
        ASSERT_EQ(::symlink("sub/leaf", docs("tree/link").c_str()), 0);
        ASSERT_TRUE(fm->createFileAtPath(docs("other"), bytes("other")));

        EXPECT_TRUE(fm->copyItemAtPath(docs("tree"), docs("copy"), &error));
        EXPECT_EQ(fm->contentsAtPath(docs("copy/sub/leaf")), bytes("leaf"));
        EXPECT_EQ(fileModificationDate(*fm->attributesOfItemAtPath(docs("copy/sub/leaf"))), Date{1000.5});
        // Attributes describe the link itself, while contentsAtPath() in the next check follows it
        // to the file.
        EXPECT_EQ(fileType(*fm->attributesOfItemAtPath(docs("copy/link"))), NSFileTypeSymbolicLink);
        EXPECT_EQ(fm->contentsAtPath(docs("copy/link")), bytes("leaf"));

        EXPECT_FALSE(fm->copyItemAtPath(docs("other"), docs("copy"), &error));
        // When something is in the way the error names the destination; when the source is
        // missing, as further down, it names the source.
        expectFileError(error, NSFileWriteFileExistsError, docs("copy"), EEXIST);
        EXPECT_FALSE(fm->moveItemAtPath(docs("other"), docs("copy/sub/leaf"), &error));
        expectFileError(error, NSFileWriteFileExistsError, docs("copy/sub/leaf"), EEXIST);
        // A refused move must leave both sides as they were: the target keeps its bytes and the
        // source still exists.
        EXPECT_EQ(fm->contentsAtPath(docs("copy/sub/leaf")), bytes("leaf"));
        EXPECT_TRUE(fm->fileExistsAtPath(docs("other")));

        EXPECT_TRUE(fm->moveItemAtPath(docs("other"), docs("tree/moved"), &error));
        EXPECT_FALSE(fm->fileExistsAtPath(docs("other")));
        EXPECT_EQ(fm->contentsAtPath(docs("tree/moved")), bytes("other"));

        EXPECT_FALSE(fm->copyItemAtPath(docs("gone"), docs("x"), &error));
        expectFileError(error, NSFileReadNoSuchFileError, docs("gone"), ENOENT);
        // A missing source gives a different Cocoa code here than for the copy above, although the
        // POSIX error is ENOENT in both.
        EXPECT_FALSE(fm->moveItemAtPath(docs("gone"), docs("x"), &error));
        expectFileError(error, NSFileNoSuchFileError, docs("gone"), ENOENT);
        // The source exists this time, so the failure comes from the destination's missing parent
        // folder.
        EXPECT_FALSE(fm->moveItemAtPath(docs("tree/moved"), docs("no/such/folder"), &error));
        EXPECT_EQ(error.code, NSFileNoSuchFileError);
    });
}

TEST_F(FilesTest, AttributesFollowTheSimulatedClock) {
    const std::string path = docs("dated");
    device.run([&] {
        auto fm = NSFileManager::defaultManager();
        ASSERT_TRUE(writeToFile(bytes("12345"), path, true));
        auto attrs = fm->attributesOfItemAtPath(path);
        ASSERT_TRUE(attrs);
        EXPECT_EQ(fileSize(*attrs), 5u);
        // The size is stored as an unsigned value, so readers that test the type must not expect a
        // signed one.
        EXPECT_EQ(Value(*attrs)[NSFileSize].type(), Value::Type::UInt);
        EXPECT_EQ(fileType(*attrs), NSFileTypeRegular);
        // New files are stamped with simulated time, which does not advance during the block, so
        // the dates match exactly.
        EXPECT_EQ(fileModificationDate(*attrs), dateNow());
        EXPECT_EQ(fileType(*fm->attributesOfItemAtPath(docs())), NSFileTypeDirectory);

        const Date lastModified = *parseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT");
        // Setting the date explicitly overrides the stamp; the 1994 date stays until the handle
        // writes to the file later in this test.
        EXPECT_TRUE(fm->setAttributesOfItemAtPath({{NSFileModificationDate, Value(lastModified)}}, path));
        EXPECT_EQ(fileModificationDate(*fm->attributesOfItemAtPath(path)), lastModified);

        NSError error;
        EXPECT_FALSE(fm->attributesOfItemAtPath(docs("missing"), &error));
        expectFileError(error, NSFileReadNoSuchFileError, docs("missing"), ENOENT);
        EXPECT_FALSE(fm->setAttributesOfItemAtPath({{NSFileModificationDate, Value(lastModified)}}, docs("missing"),
                                                   &error));
        EXPECT_EQ(error.code, NSFileNoSuchFileError);

        auto volume = fm->attributesOfFileSystemForPath(docs());
        ASSERT_TRUE(volume);
        const Value v(*volume);
        EXPECT_GT(v[NSFileSystemSize].unsignedIntegerValue(), 0u);
        // Free space is bounded by the total, the one relation that holds whatever the host's disk
        // looks like.
        EXPECT_LE(v[NSFileSystemFreeSize].unsignedIntegerValue(), v[NSFileSystemSize].unsignedIntegerValue());
        EXPECT_FALSE(fm->attributesOfFileSystemForPath(docs("missing")));
    });
    sim.advance(3600);
    device.run([&] {
        auto handle = NSFileHandle::fileHandleForWritingAtPath(path);
        ASSERT_TRUE(handle);
        EXPECT_TRUE(handle->writeData(bytes("x")));
        // A write through a handle stamps the file too. The simulator began at kVirtualEpoch and
        // advanced by 3600 seconds, so the expected date is exact.
        EXPECT_EQ(fileModificationDate(*NSFileManager::defaultManager()->attributesOfItemAtPath(path)),
                  Date::fromUnix(Scheduler::kVirtualEpoch + 3600));
    });
}

TEST_F(FilesTest, WritingDataReplacesWholeFilesAndReportsErrors) {
    device.run([&] {
        auto fm = NSFileManager::defaultManager();
        NSError error;
        for (bool atomically : {true, false}) {
            SCOPED_TRACE(atomically);
            const std::string path = docs("payload.data");
            ASSERT_TRUE(writeToFile(bytes("a longer first version"), path, atomically, &error));
            // The second text is shorter than the first, so bytes left over from the old version
            // would show in the next read.
            ASSERT_TRUE(writeToFile(bytes("short"), path, atomically, &error));
            EXPECT_EQ(dataWithContentsOfFile(path), bytes("short"));
            // No temporary file is left next to the target.
            EXPECT_EQ(fm->contentsOfDirectoryAtPath(docs()), std::vector<std::string>{"payload.data"});
            EXPECT_TRUE(fm->isReadableFileAtPath(path));
            EXPECT_TRUE(fm->isWritableFileAtPath(path));
            EXPECT_TRUE(fm->isDeletableFileAtPath(path));

            // In both modes the error names the requested target, so a caller need not know
            // whether a temporary file was involved.
            EXPECT_FALSE(writeToFile(bytes("x"), docs("no/such/file"), atomically, &error));
            expectFileError(error, NSFileNoSuchFileError, docs("no/such/file"), ENOENT);
            // The second pass expects this file to be alone in Documents and to be created afresh.
            ASSERT_TRUE(fm->removeItemAtPath(path));
        }
        ASSERT_TRUE(writeToFile({}, docs("empty"), true));
        // An empty file gives empty data, which differs from the empty optional returned for a
        // missing file.
        EXPECT_EQ(dataWithContentsOfFile(docs("empty")), Data{});
        EXPECT_FALSE(dataWithContentsOfFile(docs("missing"), &error));
        expectFileError(error, NSFileReadNoSuchFileError, docs("missing"), ENOENT);
        // Reading a folder as a file fails with EISDIR under the unknown read error.
        EXPECT_FALSE(dataWithContentsOfFile(docs(), &error));
        expectFileError(error, NSFileReadUnknownError, docs(), EISDIR);
        EXPECT_FALSE(fm->contentsAtPath(docs("missing")));
        EXPECT_FALSE(fm->isReadableFileAtPath(docs("missing")));
        EXPECT_FALSE(fm->isDeletableFileAtPath(docs("missing")));
    });
}

TEST_F(FilesTest, FileHandlesReadWriteSeekAndTruncateWith64BitOffsets) {
    device.run([&] {
        const std::string path = docs("handle.bin");
        // None of the three openers works until the file exists, so it has to be written first.
        EXPECT_FALSE(NSFileHandle::fileHandleForReadingAtPath(path));
        EXPECT_FALSE(NSFileHandle::fileHandleForWritingAtPath(path));  // never creates
        EXPECT_FALSE(NSFileHandle::fileHandleForUpdatingAtPath(path));
        ASSERT_TRUE(writeToFile(bytes("0123456789"), path, false));

        auto h = NSFileHandle::fileHandleForUpdatingAtPath(path);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->readDataOfLength(4), bytes("0123"));
        EXPECT_EQ(h->offsetInFile(), 4u);
        // Reads and writes share one offset. After four bytes are read, ab replaces 4 and 5,
        // making the file 0123ab6789, and reading from offset 2 gives 23ab6789.
        EXPECT_TRUE(h->writeData(bytes("ab")));
        EXPECT_TRUE(h->seekToFileOffset(2));
        EXPECT_EQ(h->readDataToEndOfFile(), bytes("23ab6789"));
        EXPECT_EQ(h->readDataOfLength(5), Data{});  // at the end

        // Past 4 GiB: offsets are 64-bit (the file stays sparse).
        const std::uint64_t far = (5ull << 30) + 7;
        // Seeking past the end is allowed; the following write extends the file, leaving a gap. An
        // offset of 5 GiB plus 7 does not fit in 32 bits, so a truncated value would show up in
        // the offsets checked next.
        EXPECT_TRUE(h->seekToFileOffset(far));
        EXPECT_TRUE(h->writeData(bytes("!")));
        EXPECT_EQ(h->offsetInFile(), far + 1);
        EXPECT_EQ(h->seekToEndOfFile(), far + 1);
        EXPECT_TRUE(h->seekToFileOffset(far));
        // A read that meets the end returns what there is: one byte, though ten were asked for.
        EXPECT_EQ(h->readDataOfLength(10), bytes("!"));

        EXPECT_TRUE(h->truncateFileAtOffset(3));
        // Truncating also moves the offset to the new end, so Z lands directly after 012 and not
        // at the old position.
        EXPECT_EQ(h->offsetInFile(), 3u);
        EXPECT_TRUE(h->writeData(bytes("Z")));
        EXPECT_TRUE(h->synchronizeFile());
        EXPECT_EQ(dataWithContentsOfFile(path), bytes("012Z"));

        auto reader = NSFileHandle::fileHandleForReadingAtPath(path);
        NSError error;
        // A handle opened for reading refuses the write with EBADF, the same POSIX error that a
        // closed handle gives below.
        EXPECT_FALSE(reader->writeData(bytes("no"), &error));
        expectFileError(error, NSFileWriteUnknownError, path, EBADF);

        h->closeFile();
        EXPECT_EQ(h->fileDescriptor(), -1);
        // Even an empty write fails on a closed handle, so it cannot pass for a harmless no-op.
        EXPECT_FALSE(h->writeData({}, &error));
        EXPECT_EQ(error.code, NSFileWriteUnknownError);
        // Cleared so that the next check passes only if the read itself fills the error.
        error = {};
        // A failed read returns empty data, just as a read at the end of the file does; the error
        // is what tells them apart.
        EXPECT_EQ(h->readDataToEndOfFile(&error), Data{});
        expectFileError(error, NSFileReadUnknownError, path, EBADF);
        EXPECT_FALSE(h->seekToFileOffset(0, &error));

        // The handle owns its descriptor unless told otherwise.
        const int owned = reader->fileDescriptor();
        reader.reset();
        // fcntl() with F_GETFD returns -1 for a descriptor that is not open. Nothing may open a
        // file between the reset and this check, because the system could hand out the same number
        // again.
        EXPECT_EQ(::fcntl(owned, F_GETFD), -1);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // Passing false leaves closing to the caller, so the descriptor is still open after the
        // handle is gone. The call without the flag takes ownership and closes it.
        NSFileHandle::fileHandleWithFileDescriptor(fd, false).reset();
        EXPECT_NE(::fcntl(fd, F_GETFD), -1);
        NSFileHandle::fileHandleWithFileDescriptor(fd).reset();
        EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    });
}

}  // namespace
