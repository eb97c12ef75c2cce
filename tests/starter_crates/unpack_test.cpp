// Hostile and odd archives, made by Python's zipfile, through unpack and the
// whole download.
#include "starter_crates/unpack.hpp"

#include <cstdlib>

#include "starter_fixture.hpp"

namespace corvalane::starter_crates::testing {
namespace {

class UnpackTest : public StarterTest {
 protected:
  // The base SetUp is still needed: the last test here runs a whole download, which uses its
  // server address and test CA.
  void SetUp() override {
    StarterTest::SetUp();
    fs::create_directories(staging_);
    fs::create_directories(crate_);
    fs::create_directories(outside_);
  }

  // Goes straight to unpack, with no server, manifest or checksum between, so archives can be
  // tried as they are. The size passed on is the archive's real one, and the list of moved files
  // is dropped.
  Result<std::size_t> unpack_bytes(const std::string& name, const std::string& bytes) {
    const fs::path archive = home_ / (name + ".archive");
    corvalane::testing::write_file(archive, bytes);
    std::vector<std::string> moved;
    return unpack("/usr/bin/bsdtar", archive, bytes.size(), staging_, crate_, moved);
  }

  // Every byte written under staging.
  std::uintmax_t staged_bytes() const {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(staging_)) {
      // is_regular_file follows links, so a link to a file elsewhere would add that file's size
      // without the second test.
      if (entry.is_regular_file() && !entry.is_symlink()) total += entry.file_size();
    }
    return total;
  }

  // Base members are built before these, so home_ already has its value.
  fs::path staging_ = home_ / "staging";
  fs::path crate_ = home_ / "crate";
  fs::path outside_ = home_ / "outside";
};

TEST_F(UnpackTest, HostileArchivesNeverReachBeyondStagingOrIntoTheCrate) {
  const std::string refused = "The crate archive could not be unpacked: ";
  const std::string outside = outside_.string();
  // The mode 0o120777, shifted into the upper 16 bits, marks an entry as a symbolic link. A link
  // by itself is left out and the rest unpacks, but an entry beneath a link refuses the whole
  // archive. An absolute path loses its folders and lands in the crate as abs.mp3. range(2001)
  // makes t0000 to t2000, one entry over the limit.
  const struct {
    std::string name;
    std::string entries;
    std::string after;
    std::string error;            // "" when it unpacks
    std::set<std::string> crate;  // what reaches the crate
  } cases[] = {
      {"dotdot",
       "z.writestr('ok.mp3', b'x')\nz.writestr('../../outside/x.mp3', b'escape')\n",
       "",
       refused + "an entry lies outside the crate",
       {}},
      {"absolute",
       "z.writestr('" + outside + "/abs.mp3', b'absolute')\nz.writestr('ok.mp3', b'x')\n",
       "",
       "",
       {"abs.mp3", "ok.mp3"}},
      {"link",
       "i = zipfile.ZipInfo('passwd.mp3')\ni.external_attr = 0o120777 << 16\nz.writestr(i, '/etc/passwd')\n"
       "z.writestr('ok.mp3', b'x')\n",
       "",
       "",
       {"ok.mp3"}},
      {"through a link folder",
       "i = zipfile.ZipInfo('dir')\ni.external_attr = 0o120777 << 16\nz.writestr(i, '" + outside +
           "')\n"
           "z.writestr('dir/x.mp3', b'through')\n",
       "",
       refused + "an entry goes through a link",
       {}},
      {"too many entries",
       "for i in range(2001):\n    z.writestr('t%04d.mp3' % i, b'')\n",
       "",
       refused + "it holds more than 2000 entries",
       {}},
  };
  for (const auto& row : cases) {
    // Each row starts with empty folders, so files from an earlier row can't pass for its own.
    // outside_ isn't cleared, as it must stay empty throughout.
    fs::remove_all(staging_);
    fs::remove_all(crate_);
    fs::create_directories(staging_);
    fs::create_directories(crate_);
    auto moved = unpack_bytes(row.name, make_zip(row.name, row.entries, row.after));
    EXPECT_EQ(moved.ok() ? "" : moved.error(), row.error) << row.name;
    // A refusal leaves the crate empty even where a good ok.mp3 was in the archive.
    EXPECT_EQ(entries(crate_), row.crate) << row.name;
    EXPECT_EQ(entries(outside_), std::set<std::string>{}) << row.name;
  }
  // The link's target must still have its content.
  EXPECT_EQ(corvalane::testing::read_file("/etc/passwd").empty(), false);
}

// Size bombs are refused by the listing before anything is written; an
// archive that lies about its sizes is cut by bsdtar at the listed size.
TEST_F(UnpackTest, ArchivesThatWouldFillTheDiskAreStoppedEarly) {
  const std::string bomb = make_zip("bomb",
                                    "with z.open('zeros.mp3', 'w', force_zip64=True) as f:\n"
                                    "    block = bytes(1 << 20)\n"
                                    "    for _ in range(1024):\n"
                                    "        f.write(block)\n");
  // 1,024 blocks of 1 MiB make 1 GiB of zeros, which deflate squeezes to under 2 MiB.
  EXPECT_LT(bomb.size(), 2u << 20);
  auto moved = unpack_bytes("bomb", bomb);
  EXPECT_EQ(moved.error(),
            "The crate archive could not be unpacked: it would unpack to more than the room kept for it");
  EXPECT_EQ(staged_bytes(), 0u);

  // 64 MiB of zeros whose headers claim 1,000 bytes.
  const std::string liar = make_zip("liar", "z.writestr('zeros.mp3', bytes(64 << 20))\n",
                                    "data = bytearray(open(path, 'rb').read())\n"
                                    "local = data.find(b'PK\\x03\\x04')\n"
                                    "struct.pack_into('<I', data, local + 22, 1000)\n"
                                    "central = data.find(b'PK\\x01\\x02')\n"
                                    "struct.pack_into('<I', data, central + 24, 1000)\n"
                                    "open(path, 'wb').write(bytes(data))\n");
  fs::remove_all(staging_);
  fs::create_directories(staging_);
  // The size is changed in both the local header and the central directory, so the two agree on
  // 1,000 and the listing alone can't expose the lie. It shows once the data is unpacked.
  moved = unpack_bytes("liar", liar);
  EXPECT_EQ(moved.error(), "The crate archive could not be unpacked: an entry is larger than the archive says");
  // The bound is loose on purpose: output may pass 1,000 bytes a little, but has to stop far short
  // of 64 MiB.
  EXPECT_LT(staged_bytes(), 1u << 20);
  EXPECT_EQ(entries(crate_), std::set<std::string>{});
}

TEST_F(UnpackTest, NonAsciiNamesArriveWhateverTheLocale) {
  const char* previous = std::getenv("LC_ALL");
  // Copied because setenv may invalidate the pointer from getenv. Afterwards `previous` is just
  // compared with null, which tells an unset variable from an empty one.
  const std::string saved = previous != nullptr ? previous : "";
  ::setenv("LC_ALL", "C", 1);
  auto moved = unpack_bytes("cafe", make_zip("cafe", "z.writestr('Café.mp3', b'x')\n"));
  if (previous != nullptr) {
    ::setenv("LC_ALL", saved.c_str(), 1);
  } else {
    ::unsetenv("LC_ALL");
  }
  // The locale is restored before this line because a failed ASSERT leaves the test at once, and
  // later tests in the process would run under "C".
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(*moved, 1u);
  EXPECT_EQ(entries(crate_), (std::set<std::string>{"Café.mp3"}));
}

TEST_F(UnpackTest, AnArchiveOfCreditsAloneHoldsNoTracks) {
  // a.txt is neither a track nor the credits file, so it doesn't count towards the crate.
  const std::string bytes = make_zip("credits", "z.writestr('CREDITS.txt', b'thanks')\nz.writestr('a.txt', b'x')\n");
  const StarterZip zip = publish("credits", bytes);
  auto crate = download("credits", "Credits", zip);
  ASSERT_FALSE(crate.ok());
  EXPECT_EQ(crate.error(), "The crate archive held no tracks");
  expect_nothing_left();
  EXPECT_EQ(app_.payloads().back()["state"], "failed");
}

}  // namespace
}  // namespace corvalane::starter_crates::testing
