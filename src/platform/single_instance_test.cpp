#include "platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace vorlik::platform {
namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vorlik-instance-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = std::filesystem::path(pattern) / "run";
  }
  void TearDown() override { std::filesystem::remove_all(folder.parent_path()); }
  std::filesystem::path folder;
};

TEST_F(SingleInstanceTest, ALaterLaunchIsHandedToTheRunningCopy) {
  auto first = claim_single_instance(folder, {});
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  auto second = claim_single_instance(folder, {{"vorlik", "--flag"}, "/home/ann"});
  ASSERT_TRUE(second.has_value()) << second.error().message;
  EXPECT_FALSE(second->has_value());

  auto launch = (*first)->accept_launch();
  ASSERT_TRUE(launch.has_value());
  EXPECT_EQ(launch->arguments, (std::vector<std::string>{"vorlik", "--flag"}));
  EXPECT_EQ(launch->working_folder, "/home/ann");
}

TEST_F(SingleInstanceTest, ASocketLeftByACopyThatDiedIsReplaced) {
  std::filesystem::create_directories(folder);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (folder / "instance.sock").c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  close(fd);

  auto claim = claim_single_instance(folder, {});
  ASSERT_TRUE(claim.has_value()) << claim.error().message;
  EXPECT_TRUE(claim->has_value());
}

TEST_F(SingleInstanceTest, GarbageFromAPeerIsIgnored) {
  auto first = claim_single_instance(folder, {});
  ASSERT_TRUE(first && first->has_value());
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (folder / "instance.sock").c_str());
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(write(fd, "not json", 8), 8);
  close(fd);
  EXPECT_FALSE((*first)->accept_launch().has_value());
}

}  // namespace
}  // namespace vorlik::platform
