/*
 * Exercises the claim, the announcement and the folder list against a real file system and real
 * Unix sockets. The fixture gives its tests a new temporary folder, and both copies live in the
 * one test process: the first guard stays alive in a local variable while a second claim or a
 * hand-made socket plays the other side. Announcements queue at the listening socket, so the
 * second claim comes before the call that accepts it. The tests that need another user skip
 * themselves unless run as root.
 */
#include "platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace vorlik::platform {
namespace {

namespace fs = std::filesystem;

// Serves as user and group id. It needs no account, since root may pass any number to chown and
// seteuid; it only has to differ from root's 0.
constexpr uid_t kOtherUser = 4242;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vorlik-instance-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch = pattern;
    // Not created here, so that a claim has to make it; tests that need it earlier create it
    // themselves.
    folder = scratch / "run";
  }
  void TearDown() override { fs::remove_all(scratch); }

  // With a single candidate there is nothing to fall back on, so a refused folder comes out as an
  // error.
  Result<std::optional<InstanceGuard>> claim(const fs::path& where, const SecondLaunch& launch) {
    const fs::path folders[] = {where};
    return claim_single_instance(folders, launch);
  }

  fs::path scratch;
  fs::path folder;
};

// strcpy checks no length and sun_path holds 108 bytes on Linux, so paths must stay short. The
// scratch folder's 27 characters plus "/run/instance.sock" make 45.
sockaddr_un address_of(const fs::path& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path.c_str());
  return address;
}

TEST_F(SingleInstanceTest, ALaterLaunchIsHandedToTheRunningCopy) {
  auto first = claim(folder, {});
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_TRUE(first->has_value());
  // perms::all covers the set-id and sticky bits too, so the mode must be exactly 0700.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

  auto second = claim(folder, {{"vorlik", "--flag"}, "/home/ann"});
  ASSERT_TRUE(second.has_value()) << second.error().message;
  // A result without a guard is success for a later launch; only a missing result is an error.
  EXPECT_FALSE(second->has_value());

  auto launch = (*first)->accept_launch();
  ASSERT_TRUE(launch.has_value());
  EXPECT_EQ(launch->arguments, (std::vector<std::string>{"vorlik", "--flag"}));
  EXPECT_EQ(launch->working_folder, "/home/ann");
}

TEST_F(SingleInstanceTest, ASocketLeftByACopyThatDiedIsReplaced) {
  fs::create_directories(folder);
  // Under a common umask the new folder would be 0755, which the claim passes over as open to
  // others.
  fs::permissions(folder, fs::perms::owner_all);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = address_of(folder / "instance.sock");
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  // Closing a bound Unix socket leaves its file behind, so instance.sock now exists with no
  // listener and no lock held. A plain bind to that path would fail with EADDRINUSE.
  close(fd);

  auto claimed = claim(folder, {});
  ASSERT_TRUE(claimed.has_value()) << claimed.error().message;
  EXPECT_TRUE(claimed->has_value());
}

TEST_F(SingleInstanceTest, GarbageFromAPeerIsIgnored) {
  auto first = claim(folder, {});
  ASSERT_TRUE(first && first->has_value());
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = address_of(folder / "instance.sock");
  ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(write(fd, "not json", 8), 8);
  // The eight bytes stay readable after the close and are followed by end of file, so the guard
  // need not wait for more.
  close(fd);
  EXPECT_FALSE((*first)->accept_launch().has_value());
}

// Folders another user could enter or replace are passed over for the next one, and nothing is
// created in them or through them.
TEST_F(SingleInstanceTest, ALinkAForeignOrAnOpenFolderIsPassedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "making another user's folder needs root";
  const fs::path target = scratch / "target";
  fs::create_directory(target);
  // The target would be acceptable by itself, so only the link can be the reason for refusal.
  fs::permissions(target, fs::perms::owner_all);
  const fs::path link = scratch / "link";
  fs::create_directory_symlink(target, link);
  const fs::path foreign = scratch / "foreign";
  fs::create_directory(foreign);
  fs::permissions(foreign, fs::perms::owner_all);
  // The mode remains 0700, which leaves the owner as the only ground for refusal.
  ASSERT_EQ(chown(foreign.c_str(), kOtherUser, kOtherUser), 0);
  const fs::path open = scratch / "open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const fs::path fallback = scratch / "data" / "Vorlik" / "instance";

  // The guard is destroyed at the end of each round, which lets the next round claim the same
  // fallback again.
  for (const fs::path& refused : {link, foreign, open}) {
    SCOPED_TRACE(refused);
    const fs::path folders[] = {refused, fallback};
    auto claimed = claim_single_instance(folders, {});
    ASSERT_TRUE(claimed.has_value()) << claimed.error().message;
    ASSERT_TRUE(claimed->has_value());
    EXPECT_TRUE(fs::exists(fallback / "instance.sock"));
    // is_empty follows links, so for the first folder this looks inside the target.
    EXPECT_TRUE(fs::is_empty(refused));
  }
  EXPECT_TRUE(fs::is_empty(target));
  // Made on the way, and as private as the folder itself.
  EXPECT_EQ(fs::status(scratch / "data").permissions() & fs::perms::all, fs::perms::owner_all);

  const fs::path only_refused[] = {link, foreign};
  auto none = claim_single_instance(only_refused, {});
  ASSERT_FALSE(none.has_value());
  EXPECT_NE(none.error().message.find("is not a folder"), std::string::npos)
      << none.error().message;
  EXPECT_NE(none.error().message.find("belongs to another user"), std::string::npos);
}

// As when another user's copy listens where we look: the lock is held and the socket is theirs.
TEST_F(SingleInstanceTest, AListenerOfAnotherUserIsNeverTold) {
  if (geteuid() != 0) GTEST_SKIP() << "a listener of another user needs root";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all);
  // Stands in for the running copy's lock. flock belongs to the open file description, so a
  // separate open of the same file conflicts even within this process.
  const int lock_fd = open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(flock(lock_fd, LOCK_EX | LOCK_NB), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = address_of(folder / "instance.sock");
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  // The kernel records the listener's user when it starts listening.
  ASSERT_EQ(seteuid(kOtherUser), 0);
  // Kept and asserted only after returning to root: a failing ASSERT leaves the test at once and
  // would leave the process running as the other user.
  const int listening = listen(listener, 8);
  ASSERT_EQ(seteuid(0), 0);
  ASSERT_EQ(listening, 0);

  auto claimed = claim(folder, {{"vorlik", "--secret-argument"}, "/root"});
  ASSERT_FALSE(claimed.has_value());
  EXPECT_EQ(claimed.error().message, "The running copy's socket belongs to another user");

  // The claim did connect, and that connection waits in the listener's queue. Non-blocking mode
  // keeps the accept and the later read from hanging.
  const int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  ASSERT_GE(accepted, 0);
  pollfd ready{accepted, POLLIN, 0};
  // poll wakes for a close as well as for data, so the read tells them apart: 0 means closed,
  // while a single byte sent would give 1.
  ASSERT_EQ(poll(&ready, 1, 2000), 1);
  char byte = 0;
  EXPECT_EQ(read(accepted, &byte, 1), 0);  // closed without a word
  close(accepted);
  close(listener);
  close(lock_fd);
}

TEST(InstanceFolders, TheRuntimeFolderWhenThereIsOneThenTheDataFolder) {
  // The final 1 makes setenv replace an existing value, so the result does not depend on the
  // machine's own environment.
  ASSERT_EQ(setenv("XDG_DATA_HOME", "/home/ann/.data", 1), 0);
  ASSERT_EQ(setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1), 0);
  EXPECT_EQ(instance_folders(),
            (std::vector<fs::path>{"/run/user/1000/vorlik", "/home/ann/.data/Vorlik/instance"}));
  ASSERT_EQ(unsetenv("XDG_RUNTIME_DIR"), 0);
  EXPECT_EQ(instance_folders(), (std::vector<fs::path>{"/home/ann/.data/Vorlik/instance"}));
}

}  // namespace
}  // namespace vorlik::platform
