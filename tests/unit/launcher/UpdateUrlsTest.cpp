/*
 * Checks how update addresses are built from the repository address: the notes name takes the
 * place of the last path segment, while entry files are appended to the whole address.
 */
#include "UpdateUrls.h"

#include <gtest/gtest.h>

namespace {

// Only the text after the last slash is replaced, so an address ending in repos/ yields a file in
// its parent folder.
TEST(UpdateUrls, NotesLieBesideTheFileList) {
    EXPECT_EQ(updateNotesUrl(QUrl(QStringLiteral("http://h:1/OlineUpDate/0,9,0,0190/repos/")),
                             QStringLiteral("mft_info.txt"))
                  .toString(),
              QStringLiteral("http://h:1/OlineUpDate/0,9,0,0190/mft_info.txt"));
    // Without the final slash nothing is removed and the name is glued on.
    EXPECT_EQ(updateNotesUrl(QUrl(QStringLiteral("http://h:1/OlineUpDate/0,9,0,0190/repos")),
                             QStringLiteral("mft_info.txt"))
                  .toString(),
              QStringLiteral("http://h:1/OlineUpDate/0,9,0,0190/reposmft_info.txt"));
}

TEST(UpdateUrls, FirstFileOfANewFolderGetsTwoSlashes) {
    const QUrl repos(QStringLiteral("http://h:1/OlineUpDate/0,9,0,0190/repos/"));
    // Passing true for an entry that starts a new folder puts an extra slash between the
    // repository address and the entry's path.
    EXPECT_EQ(entryFileUrl(repos, QStringLiteral("a/b/c.dll"), true).toEncoded(),
              QByteArray("http://h:1/OlineUpDate/0,9,0,0190/repos//a/b/c.dll"));
    EXPECT_EQ(entryFileUrl(repos, QStringLiteral("a/b/d.dll"), false).toEncoded(),
              QByteArray("http://h:1/OlineUpDate/0,9,0,0190/repos/a/b/d.dll"));
}

} // namespace
