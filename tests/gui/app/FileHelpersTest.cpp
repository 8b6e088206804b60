// File kinds, the application-data folder rules (driven by this process's
// environment), folder creation, session folder layouts and frame-file listings,
// each against a scratch folder of its own.
#include "app/FileHelpers.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/app/ProgramLogCapture.h"

namespace orbel::studio {
namespace {

namespace fs = std::filesystem;

// A fixture that gives each test a fresh, uniquely named folder under the system temp folder and
// removes it afterwards, whatever the test left inside it.
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the trailing six X's in place, so after the call the pattern holds the
        // name of the folder it made; data() gives the writable buffer it needs.
        std::string pattern = (fs::temp_directory_path() / "orbel-files-XXXXXX").string();
        // A failed mkdtemp stops the test here, and root_ stays empty.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        // The error_code form keeps a failed removal from throwing out of TearDown; anything left
        // over just stays behind.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Makes the parent folders first, then writes a one-byte file, truncating any existing one,
    // and returns the full path.
    fs::path Touch(const fs::path& relative) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path;
    }
    // create_directories does nothing if the folder is already there, so two tests or cases can
    // name the same folder.
    fs::path Folder(const fs::path& relative) {
        fs::create_directories(root_ / relative);
        return root_ / relative;
    }

    fs::path root_;
};

// Takes its argument by value and sorts that copy, so listings can be compared without depending
// on the order the walk returns.
std::vector<fs::path> Sorted(std::vector<fs::path> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

// filesystem_error derives from runtime_error, so this also returns its text. Other exception
// types pass through. A call that returns normally gives "(nothing thrown)", so a test expecting a
// message fails and shows it.
std::string ErrorText(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(nothing thrown)";
}

// Raw values 0 to 5 are cast to the six known kinds. Values 6 and 7 both give an empty extension.
TEST(FileType, ExtensionOfEveryType) {
    const std::pair<int, const char*> cases[] = {{0, "ply"}, {1, "pcd"}, {2, "png"}, {3, "csv"},
                                                 {4, "qpc"}, {5, "jpg"}, {6, ""},    {7, ""}};
    for (const auto& [type, extension] : cases) {
        EXPECT_EQ(FileTypeToExtension(static_cast<FileType>(type)), extension) << type;
    }
}

// Only one leading dot is dropped, so "..ply" is unknown. Spaces are not trimmed. "jpeg" in any
// case maps to the same kind as "jpg".
TEST(FileType, FromExtensionIgnoresCaseAndOneLeadingDot) {
    const std::pair<const char*, FileType> cases[] = {
        {"ply", FileType::Ply},     {".pcd", FileType::Pcd},     {"PNG", FileType::Png},
        {"Csv", FileType::Csv},     {".QPC", FileType::Qpc},     {"jpg", FileType::Jpg},
        {".JPEG", FileType::Jpg},   {"jpeg", FileType::Jpg},     {"Jpg", FileType::Jpg},
        {"", FileType::Unknown},    {".", FileType::Unknown},    {"tiff", FileType::Unknown},
        {"..ply", FileType::Unknown}, {"ply ", FileType::Unknown},
    };
    for (const auto& [text, type] : cases) {
        EXPECT_EQ(FileTypeFromExtension(text), type) << '"' << text << '"';
    }
}

// Each case sets the variables it names and clears the others; the process's own
// values come back afterwards.
class AppDataFolder : public ScratchFolder {
protected:
    // The variables the fixture saves, clears and restores around every test.
    static constexpr const char* kVariables[] = {"LOCALAPPDATA", "APPDATA", "XDG_DATA_HOME", "HOME"};

    // The base SetUp runs first so root_ exists. Every variable is then recorded and unset, so
    // each test starts with none of them.
    void SetUp() override {
        ScratchFolder::SetUp();
        for (const char* name : kVariables) {
            const char* value = getenv(name);
            // std::nullopt marks a variable that was unset, so TearDown can tell it apart from one
            // set to an empty value.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    // Restores each variable to exactly what it was, overwriting whatever the test set. The
    // scratch folder is removed last.
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        ScratchFolder::TearDown();
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The expectations show the order LOCALAPPDATA, APPDATA, XDG_DATA_HOME, HOME. An empty or relative
// value is skipped. HOME alone gets ".local/share" appended.
TEST_F(AppDataFolder, FirstUsableVariableWins) {
    const fs::path local = root_ / "local";
    const fs::path roaming = root_ / "roaming";
    const fs::path xdg = root_ / "xdg";
    const fs::path home = root_ / "home";
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> set;
        fs::path expectedBase;
    };
    const Case cases[] = {
        {"LOCALAPPDATA first", {{"LOCALAPPDATA", local}, {"APPDATA", roaming}, {"XDG_DATA_HOME", xdg}}, local},
        {"empty LOCALAPPDATA", {{"LOCALAPPDATA", ""}, {"APPDATA", roaming}, {"XDG_DATA_HOME", xdg}}, roaming},
        {"XDG_DATA_HOME", {{"XDG_DATA_HOME", xdg}, {"HOME", home}}, xdg},
        {"HOME", {{"XDG_DATA_HOME", ""}, {"HOME", home}}, home / ".local" / "share"},
        {"relative values skipped", {{"LOCALAPPDATA", "rel"}, {"XDG_DATA_HOME", "rel/xdg"}, {"HOME", home}},
         home / ".local" / "share"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All four are cleared before each case, so a value from the previous case cannot decide
        // this one.
        for (const char* name : kVariables) {
            unsetenv(name);
        }
        for (const auto& [name, value] : c.set) {
            setenv(name, value.c_str(), 1);
        }
        // The program's two fixed sub-folder levels are added under whichever base wins.
        const fs::path expected = c.expectedBase / "Velmorant" / "OrbelStudio";
        // AppDataPath must only compute the path, so the folder's existence is compared before and
        // after. AppDataDir then creates it along with its "dumps" sub-folder.
        const bool there = fs::exists(expected);
        EXPECT_EQ(AppDataPath(), expected);
        EXPECT_EQ(fs::exists(expected), there) << "the path alone makes nothing";
        EXPECT_EQ(AppDataDir(), expected);
        EXPECT_TRUE(fs::is_directory(expected / "dumps"));
    }
}

// The working folder is switched to an empty scratch folder. If AppDataDir fell back to it,
// something would show up there and the emptiness check would fail.
TEST_F(AppDataFolder, NothingUsableFailsInsteadOfUsingTheWorkingFolder) {
    const fs::path previous = fs::current_path();
    fs::current_path(Folder("cwd"));
    // An empty APPDATA and a relative XDG_DATA_HOME, with the other two unset, leave no usable
    // base.
    setenv("APPDATA", "", 1);
    setenv("XDG_DATA_HOME", "relative", 1);
    EXPECT_THROW(AppDataDir(), fs::filesystem_error);
    EXPECT_TRUE(fs::is_empty(root_ / "cwd"));
    // EXPECT_THROW does not stop the test, so the working folder is restored even when it fails.
    fs::current_path(previous);
}

TEST_F(AppDataFolder, FolderThatCannotBeCreatedThrows) {
    // XDG_DATA_HOME names a plain file, so the folders cannot be made beneath it.
    setenv("XDG_DATA_HOME", Touch("not-a-folder").c_str(), 1);
    EXPECT_THROW(AppDataDir(), fs::filesystem_error);
}

// Relative names are joined to HOME and normalized by text alone: "a/./b/../c" becomes home/a/c.
// Only "~" by itself or followed by a separator means the home folder.
TEST_F(AppDataFolder, RelativeOutputFoldersGoUnderTheHomeFolder) {
    const fs::path home = root_ / "home";
    setenv("HOME", home.c_str(), 1);
    const std::pair<fs::path, fs::path> cases[] = {
        {"relrec", home / "relrec"},
        {"a/./b/../c", home / "a" / "c"},
        {"~/rec", home / "rec"},  // a leading "~" is the home folder, as file choosers take it
        {"~", home},
        {"~/", home},
        {"~/a/../rec", home / "rec"},
        {"~user/rec", home / "~user" / "rec"},  // not another user's home: a name like any other
        {"rec/~", home / "rec" / "~"},
    };
    for (const auto& [typed, expected] : cases) {
        EXPECT_EQ(ResolveOutputFolder(typed), expected) << typed;
    }
    EXPECT_EQ(ErrorText([] { ResolveOutputFolder(""); }), "No output folder given");

    // A relative HOME and an unset HOME give the same message: a relative home counts as none.
    const std::string homeless = "The output folder relrec is relative and there is no home folder to put it in";
    setenv("HOME", "relative/home", 1);
    EXPECT_EQ(ErrorText([] { ResolveOutputFolder("relrec"); }), homeless);
    unsetenv("HOME");
    EXPECT_EQ(ErrorText([] { ResolveOutputFolder("relrec"); }), homeless);
    // A name that starts with "~" gets its own message when there is no home.
    EXPECT_EQ(ErrorText([] { ResolveOutputFolder("~/rec"); }),
              "The output folder ~/rec names the home folder and there is none");
    // HOME is unset here, and an absolute name still comes back unchanged.
    EXPECT_EQ(ResolveOutputFolder(root_ / "abs"), root_ / "abs");
}

// EnsureDirectory can be called again on a folder that exists. On a plain file it throws a
// runtime_error with the exact text shown. Beneath a file, the test expects a filesystem_error.
TEST_F(ScratchFolder, EnsureDirectoryCreatesParentsAndRejectsFiles) {
    const fs::path nested = root_ / "a" / "b" / "c";
    EnsureDirectory(nested);
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_NO_THROW(EnsureDirectory(nested));

    const fs::path file = Touch("plain.txt");
    EXPECT_EQ(ErrorText([&] { EnsureDirectory(file); }), "Path exists but is not a directory: " + file.string());
    EXPECT_THROW(EnsureDirectory(file / "below"), fs::filesystem_error);
}

// A session's root is the folder that holds frames_qpc and/or frames_rgb. Picking the root or its
// frames_qpc gives the same result. A folder holding only frames_rgb yields just camera_folder
// when picked itself, but yields a root when its frames_rgb is picked.
TEST_F(ScratchFolder, SessionPathsFromAnyFolderOfASession) {
    const fs::path session = root_ / "session";
    const fs::path qpc = Folder("session/frames_qpc");
    const fs::path rgb = Folder("session/frames_rgb");
    const fs::path cameraOnly = root_ / "camera-only";
    const fs::path cameraOnlyRgb = Folder("camera-only/frames_rgb");
    // Its sub-folders kept on another drive, say, and linked in.
    const fs::path linked = Folder("linked");
    // The sub-folders are links into "store". The expected paths stay under "linked" rather than
    // the links' targets.
    fs::create_directory_symlink(Folder("store/qpc"), linked / "frames_qpc");
    fs::create_directory_symlink(Folder("store/rgb"), linked / "frames_rgb");

    struct Case {
        const char* what;
        fs::path picked;
        SessionPaths expected;
    };
    // SessionPaths fields in order: root, lidar_folder, camera_folder, has_lidar_frames. {} means
    // every path is empty and has_lidar_frames is false.
    const Case cases[] = {
        {"session folder", session, {session, qpc, rgb, true}},
        {"its frames_qpc", qpc, {session, qpc, rgb, true}},
        {"frames_qpc with a trailing separator", qpc / "", {session, qpc, rgb, true}},
        {"folder holding only frames_rgb", cameraOnly, {{}, {}, cameraOnlyRgb, false}},
        {"a frames_rgb folder", cameraOnlyRgb, {cameraOnly, {}, cameraOnlyRgb, false}},
        {"sub-folders that are links to folders", linked,
         {linked, linked / "frames_qpc", linked / "frames_rgb", true}},
        {"missing folder", root_ / "missing", {}},
        {"unrelated folder", Folder("other"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SessionPaths paths = MakeSessionPaths(c.picked);
        EXPECT_EQ(paths.root, c.expected.root);
        EXPECT_EQ(paths.lidar_folder, c.expected.lidar_folder);
        EXPECT_EQ(paths.camera_folder, c.expected.camera_folder);
        EXPECT_EQ(paths.has_lidar_frames, c.expected.has_lidar_frames);
    }
}

// Plain files named frames_qpc and frames_rgb do not make a session, so every path comes back
// empty.
TEST_F(ScratchFolder, SessionPathsIgnoreFilesNamedLikeTheSubFolders) {
    Touch("session/frames_qpc");
    Touch("session/frames_rgb");
    const SessionPaths paths = MakeSessionPaths(root_ / "session");
    EXPECT_TRUE(paths.root.empty());
    EXPECT_TRUE(paths.camera_folder.empty());
    EXPECT_FALSE(paths.has_lidar_frames);
}

// Counts the regular files directly inside the folder, by known kind, ignoring case, with jpeg
// counted as jpg. Ties go to the name that sorts first. For example, two jpg (one "jpeg", one
// "jpg") against two csv gives "csv".
TEST_F(ScratchFolder, MostCommonExtensionCountsDirectFilesOfKnownKinds) {
    struct Case {
        const char* what;
        std::vector<const char*> files;
        const char* expected;
    };
    const Case cases[] = {
        {"tie goes to the first text", {"1.qpc", "2.qpc", "3.qpc", "1.jpg", "2.jpg", "3.jpg"}, "jpg"},
        {"upper case counts as lower", {"1.QPC", "2.Qpc", "3.ply"}, "qpc"},
        {"sub-folders are not counted", {"1.ply", "sub/1.png", "sub/2.png", "sub/3.png"}, "ply"},
        {"jpeg counts as jpg", {"1.jpeg", "2.JPEG", "3.qpc"}, "jpg"},
        {"jpeg and jpg together", {"1.jpeg", "2.jpg", "3.csv", "4.csv"}, "csv"},
        {"unknown kinds only", {"a.txt", "b.tiff", "noextension"}, ""},
        {"empty folder", {}, ""},
    };
    // Each case gets its own folder (case0, case1, …). Touch takes paths relative to root_, hence
    // folder.filename() / file.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = Folder("case" + std::to_string(index++));
        for (const char* file : c.files) {
            Touch(folder.filename() / file);
        }
        EXPECT_EQ(MostCommonExtension(folder), c.expected);
    }
}

// Folders named a.qpc and b.qpc are not counted, so the single c.ply decides.
TEST_F(ScratchFolder, MostCommonExtensionSkipsFoldersNamedLikeFiles) {
    Folder("f/a.qpc");
    Folder("f/b.qpc");
    Touch("f/c.ply");
    EXPECT_EQ(MostCommonExtension(root_ / "f"), "ply");
}

TEST_F(ScratchFolder, ListingsRejectMissingFoldersAndFiles) {
    const fs::path missing = root_ / "missing";
    const fs::path file = Touch("file.qpc");
    // The same two checks run on each of the three listing calls: a missing folder and a plain
    // file each give their own message.
    for (const auto& call : std::vector<std::function<void(const fs::path&)>>{
             [](const fs::path& p) { MostCommonExtension(p); },
             [](const fs::path& p) { ListFilesRecursive(p, "ply"); },
             [](const fs::path& p) { ListQpcFilesRecursive(p); }}) {
        EXPECT_EQ(ErrorText([&] { call(missing); }), "Folder does not exist: " + missing.string());
        EXPECT_EQ(ErrorText([&] { call(file); }), "Path is not a directory: " + file.string());
    }
}

// The extension given is matched ignoring case and with or without its dot, through every depth.
// "e.ply.bak" ends in .bak and does not match. The folder "folder.ply" is not listed.
TEST_F(ScratchFolder, ListFilesRecursiveMatchesExtensionsWhateverTheirSpelling) {
    const fs::path top = Touch("tree/a.ply");
    const fs::path upper = Touch("tree/B.PLY");
    const fs::path deep = Touch("tree/x/y/z/c.ply");
    Touch("tree/d.pcd");
    Touch("tree/x/e.ply.bak");
    Folder("tree/folder.ply");
    const std::vector<fs::path> plys{top, upper, deep};
    const fs::path tree = root_ / "tree";

    EXPECT_EQ(Sorted(ListFilesRecursive(tree, "PLY")), Sorted(plys));
    EXPECT_EQ(Sorted(ListFilesRecursive(tree, ".ply")), Sorted(plys));
    EXPECT_EQ(Sorted(ListFilesRecursive(tree, "ply")), Sorted(plys));
    EXPECT_TRUE(ListFilesRecursive(tree, "tiff").empty());
}

TEST_F(ScratchFolder, ListFilesRecursiveWithoutExtensionAndQpcShortcut) {
    const fs::path bare = Touch("tree/README");
    const fs::path qpc = Touch("tree/frames_qpc/frame_00000001.qpc");
    const fs::path qpcUpper = Touch("tree/frames_qpc/old/frame_00000002.QPC");
    Touch("tree/frames_qpc/frame_00000001.qpcx");
    // An empty extension matches only files that have none.
    EXPECT_EQ(ListFilesRecursive(root_ / "tree", ""), std::vector<fs::path>{bare});
    // The .qpc shortcut matches in any case, at any depth, but not ".qpcx".
    EXPECT_EQ(Sorted(ListQpcFilesRecursive(root_ / "tree")), Sorted({qpc, qpcUpper}));
}

TEST_F(ScratchFolder, ListFilesRecursiveDoesNotFollowFolderLinks) {
    Touch("elsewhere/outside.ply");
    const fs::path inside = Touch("tree/inside.ply");
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "tree" / "link");
    // A link to a folder inside the tree is not entered, so outside.ply is missing from the first
    // listing.
    EXPECT_EQ(ListFilesRecursive(root_ / "tree", ".ply"), std::vector<fs::path>{inside});
    // The folder asked for may itself be a link: it is the folder it names.
    EXPECT_EQ(ListFilesRecursive(root_ / "tree" / "link", ".ply"),
              std::vector<fs::path>{root_ / "tree" / "link" / "outside.ply"});
    EXPECT_EQ(MostCommonExtension(root_ / "tree" / "link"), "ply");
}

// What a listing cannot examine costs that entry or sub-folder only, each named once; names
// of other kinds go by without a word, and the vote on a folder's kind says nothing.
TEST_F(ScratchFolder, ListingsPassOverWhatTheyCannotExamine) {
    // The listing keeps going past a link loop, a dangling link, a FIFO and an unreadable folder,
    // each named once. A broken link whose name has another extension, and a folder link, go by
    // silently.
    const fs::path top = Touch("tree/a.ply");
    const fs::path deep = Touch("tree/sub/deeper/b.ply");
    const fs::path loop1 = root_ / "tree" / "loop1.ply";
    const fs::path loop2 = root_ / "tree" / "loop2.ply";
    fs::create_symlink(loop2, loop1);
    fs::create_symlink(loop1, loop2);
    const fs::path dangling = root_ / "tree" / "sub" / "dangling.ply";
    fs::create_symlink(root_ / "tree" / "nowhere", dangling);
    const fs::path fifo = root_ / "tree" / "sub" / "deeper" / "pipe.ply";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A link to itself fails like the loop above, but its name is not .ply, so it adds no warning.
    // The record count below proves that.
    fs::create_symlink(root_ / "tree" / "self.txt", root_ / "tree" / "self.txt");
    // A folder link back up to the tree: it is not followed, so there is no endless walk, no
    // duplicate files and no warning.
    fs::create_directory_symlink(root_ / "tree", root_ / "tree" / "sub" / "up");  // never entered
    std::vector<std::pair<fs::path, std::string>> skipped{{loop1, "Too many levels of symbolic links"},
                                                          {loop2, "Too many levels of symbolic links"},
                                                          {dangling, "No such file or directory"},
                                                          {fifo, "not a regular file (a FIFO)"}};
    // Root reads a folder whatever its permissions say: only another user sees this one.
    const fs::path locked = root_ / "tree" / "locked";
    Touch("tree/locked/c.ply");
    // Gives the owner's rights back when the test's scope ends, even after a failed check, so
    // TearDown can remove the folder's contents.
    struct Unlock {
        fs::path path;
        ~Unlock() { fs::permissions(path, fs::perms::owner_all, fs::perm_options::add); }
    } unlock{locked};
    fs::permissions(locked, fs::perms::none);
    std::vector<fs::path> expected{top, deep};
    // Running as root, the locked folder is read and its file listed. Otherwise it is skipped with
    // "Permission denied".
    if (geteuid() == 0) {
        expected.push_back(locked / "c.ply");
    } else {
        skipped.emplace_back(locked, "Permission denied");
    }

    // Capture starts after setup, so only the listing's own warnings are counted.
    testing::ProgramLogCapture log;
    EXPECT_EQ(Sorted(ListFilesRecursive(root_ / "tree", ".PLY")), Sorted(expected));
    for (const auto& [path, reason] : skipped) {
        EXPECT_TRUE(log.Contains("Skipped " + path.string() + ": " + reason, spdlog::level::warn)) << path;
    }
    // Exactly one record per skipped entry: nothing is named twice, and nothing else is logged.
    EXPECT_EQ(log.Records().size(), skipped.size());
    EXPECT_EQ(MostCommonExtension(root_ / "tree"), "ply");
    // The vote over the same tree adds no records, and the direct a.ply still gives "ply".
    EXPECT_EQ(log.Records().size(), skipped.size());
}

// Reads the digits after the stem's first underscore and stops at the first non-digit: "12b" gives
// 12, and the second underscore ends "00000012". No digits, a minus sign, or a value past
// UINT64_MAX gives nullopt. A stem with no underscore gives 0.
TEST(FileId, NumberAfterTheFirstUnderscoreOrNoneForAStrayName) {
    const std::pair<const char*, std::optional<uint64_t>> cases[] = {
        {"frame_00001234.qpc", 1234},
        {"image_00000012_00000000001234567890.jpg", 12},
        {"dir_1/cloud.ply", 0},  // no "_" in the name itself
        {"frame_12b.ply", 12},
        {"frame_18446744073709551615.qpc", UINT64_MAX},
        {"frame_18446744073709551616.qpc", std::nullopt},
        {"frame_abc.qpc", std::nullopt},
        {"frame_.qpc", std::nullopt},
        {"frame_-1.qpc", std::nullopt},
    };
    for (const auto& [name, id] : cases) {
        EXPECT_EQ(ExtractFileId(name), id) << name;
        // A name without "_" has file id 0 but no frame number to be ordered by.
        const bool underscore = fs::path(name).stem().string().find('_') != std::string::npos;
        EXPECT_EQ(FrameNumberInName(name), underscore ? id : std::nullopt) << name;
    }
}

}  // namespace
}  // namespace orbel::studio
