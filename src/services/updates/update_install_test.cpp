/*
 * Drives whole installations against a small bundle in a scratch folder, with a local TLS server
 * standing in for the download site and a host that notes restarts instead of making them. A test
 * stages an archive in the updates folder or publishes a signed one on the site, calls install(),
 * then compares the error, the files, the in-progress flag and the recorded restarts. Snapshots
 * taken before and after show whether the old bundle survived a failure. Tests that need a failing
 * or slow move replace options.move.
 */
#include "services/updates/update_install.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "services/updates/update_places.hpp"
#include "services/updates/update_test_support.hpp"
#include "support/loopback_http_server.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::services {
namespace {

namespace fs = std::filesystem;

using testing::make_bundle;
using testing::read_file;
using testing::run_tar;
using testing::snapshot;
using testing::write_file;

// The build the context claims to be running. Offers default to one more, 41, which is the
// smallest number that counts as newer.
constexpr std::uint64_t kRunning = 40;

// Records the restart asked of it.
class RestartingHost : public ipc::Host {
 public:
  std::shared_ptr<ipc::Window> window(std::string_view) override { return nullptr; }
  std::optional<std::vector<fs::path>> pick_paths(const ipc::FileDialog&) override {
    return std::nullopt;
  }
  // Returns success without ending the process, so a test can go on to look at the files and at
  // the flag that a real restart would have wiped out.
  Result<void> restart(const fs::path& executable) override {
    restarted_into.push_back(executable);
    return {};
  }
  std::vector<fs::path> restarted_into;
};

// Leaves the JSON object open so that callers can finish it: stage() adds only the closing brace,
// while the site's handlers add a url member first.
std::string info_text(std::uint64_t build_id) {
  return R"({"version":"2.0","buildId":)" + std::to_string(build_id) + R"(,"builtAt":"t")";
}

// An installed bundle, its updates folder, and a download site on loopback TLS signed by a key
// of this test's own.
struct UpdateInstall : ::testing::Test {
  // Declaration order matters here: the certificate is written into dir, the server is built from
  // the certificate, and options copies host, so each must come after what it uses.
  vorlik::testing::ScratchDir dir;
  fs::path bundle = dir / "lib" / "Vorlik.app";
  fs::path updates = dir / "data" / "updates";
  vorlik::testing::TlsFiles tls = vorlik::testing::make_loopback_certificate(dir.path());
  vorlik::testing::LoopbackHttpServer site{tls};
  testing::TestSigner signer;
  std::string remote_archive;
  // None makes the site answer 404 for the signature, which is how an unsigned release is played.
  std::optional<std::string> remote_signature;
  ManifestCache cache;
  UpdateContext context;
  std::atomic<bool> in_progress = false;
  std::shared_ptr<RestartingHost> host = std::make_shared<RestartingHost>();
  InstallOptions options{.host = host};

  UpdateInstall() {
    make_bundle(bundle, "1.0");
    fs::create_directories(updates);
    // The handlers read the fixture's members when a request arrives, so a test can change the
    // archive or signature after the server has started, even between two installations.
    site.routes().Get("/downloads/latest.json", [this](const auto&, auto& response) {
      response.set_content(
          info_text(kRunning + 1) + R"(,"url":")" + site.url("/Vorlik.app.tar.gz") + "\"}",
          "application/json");
    });
    site.routes().Get("/Vorlik.app.tar.gz", [this](const auto&, auto& response) {
      response.set_content(remote_archive, "application/gzip");
    });
    site.routes().Get("/Vorlik.app.tar.gz.sig", [this](const auto&, auto& response) {
      if (remote_signature) {
        response.set_content(*remote_signature, "application/octet-stream");
      } else {
        response.status = 404;
      }
    });
    site.start();
    // The context trusts this test's own certificate and signing key, and points at the fixture's
    // cache, which therefore carries over from one install() to the next within a test.
    context = {.bundle = bundle,
               .db_path = dir / "data" / "vorlik.db",
               .build_id = kRunning,
               .client = make_http_client({.ca_file = tls.certificate.string()}).value(),
               .source = {site.url("/downloads/latest.json"), signer.public_key()},
               .cache = &cache};
  }

  // A release archive of a bundle whose build answers `version`.
  std::string archive(const std::string& version, bool answers = true) {
    // One source folder per version keeps archives of different versions from mixing their files.
    const fs::path source = dir / ("source-" + version);
    make_bundle(source / "Vorlik.app", version, answers);
    run_tar(source, {"-czf", "a.tar.gz", "Vorlik.app"});
    return read_file(source / "a.tar.gz");
  }

  // Writes no signature, since a staged archive is installed without one; the tests of signatures
  // go through publish() or set the remote members themselves.
  void stage(const std::string& archive_bytes, std::uint64_t build_id = kRunning + 1) {
    write_file(updates / "latest.json", info_text(build_id) + "}");
    write_file(updates / kArchiveName, archive_bytes);
  }

  void publish(const std::string& archive_bytes) {
    remote_archive = archive_bytes;
    remote_signature = signer.signature_file(archive_bytes);
  }

  Result<void> install() { return install_update(context, false, in_progress, options); }
  std::string installed_version() { return read_file(bundle_executable(bundle)); }
};

TEST_F(UpdateInstall, AStagedArchiveReplacesTheBundleAndRestartsIntoIt) {
  stage(archive("2.0"));
  // Named after build 41, the one being staged, so the leftover lies in the way of this very
  // installation. The empty snapshot below shows that it is gone, along with the old bundle that
  // was kept aside.
  write_file(bundle_work_dir(bundle) / "extract-41" / "leftover", "from a crashed attempt");
  ASSERT_TRUE(install());
  EXPECT_EQ(installed_version(), "#!/bin/sh\necho \"vorlik 2.0\"\n");
  EXPECT_TRUE(snapshot(bundle_work_dir(bundle)).empty());
  EXPECT_EQ(host->restarted_into, std::vector{bundle_executable(bundle)});
  // After success the flag stays set, because the process is expected to end; clearing it would
  // let a second installation start before the restart.
  EXPECT_TRUE(in_progress);
  // A newer staged build settles the matter without one request to the site, not even for its
  // manifest.
  EXPECT_TRUE(site.requests().empty());
}

TEST_F(UpdateInstall, RefusalsTouchNoFile) {
  const auto before = snapshot(dir.path());
  EXPECT_EQ(install_update(context, true, in_progress, options).error(),
            (AppError{409, "Stop all active agents before installing an update"}));
  EXPECT_FALSE(in_progress);
  // Plays an installation begun elsewhere. The refused call must leave the flag set, as it belongs
  // to the other one.
  in_progress = true;
  EXPECT_EQ(install().error(), (AppError{409, "An update is already being installed"}));
  EXPECT_TRUE(in_progress);
  in_progress = false;
  EXPECT_EQ(snapshot(dir.path()), before);

  context.bundle.reset();
  EXPECT_EQ(install().error(),
            (AppError{400, "Not running from an installed app bundle — use npm run app:install"}));
  context.bundle = bundle;
  // A staged manifest that offers build 41 without its archive is an error of its own: the
  // installation does not fall back to the site, as the empty request list shows.
  write_file(updates / "latest.json", info_text(kRunning + 1) + "}");
  EXPECT_EQ(install().error(),
            (AppError{404, "Update archive is missing — rerun npm run app:install"}));
  EXPECT_TRUE(site.requests().empty());
  EXPECT_FALSE(in_progress);
}

TEST_F(UpdateInstall, WithoutANewerBuildTheStagedManifestAloneChoosesTheAnswer) {
  // No route serves this address, so the site offers nothing and the staged manifest decides:
  // absent gives 404, and build 40 against the running 40 gives 409.
  context.source.manifest_url = site.url("/missing");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(install().error(), (AppError{404, "No update available"}));
  write_file(updates / "latest.json", info_text(kRunning) + "}");
  EXPECT_EQ(install().error(), (AppError{409, "Already running the latest build"}));
  ::testing::internal::GetCapturedStderr();
}

TEST_F(UpdateInstall, TwoInstallationsAtOnceRunOneOfThem) {
  stage(archive("2.0"));
  std::promise<void> second_answered;
  auto waiting = second_answered.get_future().share();
  // Holds the first installation inside its first move until the second has been answered. The
  // limit of 30 seconds lets a broken test fail instead of hanging; once the promise is set, later
  // moves pass at once.
  options.move = [waiting](const fs::path& from, const fs::path& to) {
    waiting.wait_for(std::chrono::seconds(30));
    return rename_folder(from, to);
  };
  // The loop below waits for the flag, so the second call is certain to come while the first
  // installation is under way.
  auto first = std::async(std::launch::async, [this] { return install(); });
  while (!in_progress) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(install().error(), (AppError{409, "An update is already being installed"}));
  second_answered.set_value();
  EXPECT_TRUE(first.get());
  EXPECT_EQ(host->restarted_into.size(), 1u);
}

TEST_F(UpdateInstall, ASignedDownloadInstalls) {
  publish(archive("3.0"));
  ASSERT_TRUE(install());
  EXPECT_EQ(installed_version(), "#!/bin/sh\necho \"vorlik 3.0\"\n");
  EXPECT_EQ(host->restarted_into.size(), 1u);
  // Covers the manifest, signature and archive requests alike: each must carry the header exactly
  // once, so a doubled header fails too.
  for (const auto& request : site.requests()) {
    EXPECT_TRUE(std::ranges::count(request.headers, std::pair<std::string, std::string>(
                                                        "User-Agent", "vorlik")) == 1);
  }
}

TEST_F(UpdateInstall, ADownloadThatFailsItsSignatureIsNeverUnpacked) {
  const std::string good = archive("3.0");
  const auto before = snapshot(bundle);
  testing::TestSigner stranger;
  // Flips one bit in the middle, which keeps the length the same, so nothing but the signature can
  // tell the two archives apart.
  std::string tampered = good;
  tampered[tampered.size() / 2] ^= 1;
  struct Case {
    std::string name;
    std::optional<std::string> signature;
    std::string line;
  };
  const std::string archive_path = (updates / "remote" / kArchiveName).string();
  // The first case has the right key but signs the untouched bytes. The second signs the tampered
  // bytes correctly with a stranger's key, so it is the key that gives it away, and the log line
  // differs.
  const Case cases[] = {
      {"tampered", signer.signature_file(good),
       "[updates] signature check rejected " + archive_path},
      {"another key", stranger.signature_file(tampered),
       "[updates] signature key mismatch for " + archive_path},
      {"unsigned", std::nullopt, "[updates] signature check rejected " + archive_path},
  };
  for (const Case& item : cases) {
    remote_archive = tampered;
    remote_signature = item.signature;
    // Clears the time of the last check so that a case does not lean on the one before it.
    cache.checked_at.reset();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(install().error(), (AppError{500, "downloaded update failed signature verification"}))
        << item.name;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), item.line + "\n") << item.name;
    EXPECT_EQ(snapshot(bundle), before) << item.name;
    // The work folder is made for unpacking, so its absence shows that the installation stopped
    // before that step.
    EXPECT_FALSE(fs::exists(bundle_work_dir(bundle))) << item.name;
    EXPECT_TRUE(snapshot(updates / "remote").empty()) << item.name;
  }
  EXPECT_TRUE(host->restarted_into.empty());
}

TEST_F(UpdateInstall, TheDownloadIsCappedAtTwoHundredMebibytes) {
  remote_archive = std::string(kDownloadCap, 'x');
  remote_signature.reset();
  ::testing::internal::CaptureStderr();
  // Exactly the cap is taken, and then fails only its signature.
  EXPECT_EQ(install().error(), (AppError{500, "downloaded update failed signature verification"}));
  // One byte over the cap changes the error from the signature's to the size's, which pins the
  // limit as inclusive.
  remote_archive.push_back('x');
  cache.checked_at.reset();
  EXPECT_EQ(install().error(), (AppError{500, "Update download exceeded the 200 MB size cap"}));
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(snapshot(updates / "remote").empty());
  remote_archive.clear();
}

TEST_F(UpdateInstall, AFailedDownloadLeavesNoFile) {
  // The manifest itself is good and newer; only the archive address it names has no route, so the
  // 404 comes from the download.
  site.routes().Get("/gone.json", [this](const auto&, auto& response) {
    response.set_content(info_text(kRunning + 1) + R"(,"url":")" + site.url("/gone") + "\"}",
                         "application/json");
  });
  context.source.manifest_url = site.url("/gone.json");
  EXPECT_EQ(install().error(), (AppError{500, "Update download failed with HTTP 404"}));
  EXPECT_TRUE(snapshot(updates / "remote").empty());
}

TEST_F(UpdateInstall, AFailedMoveIntoPlaceRestoresTheOldBundle) {
  stage(archive("2.0"));
  const auto before = snapshot(bundle);
  const fs::path previous = bundle_work_dir(bundle) / "previous.app";
  // Counts the renames: the first puts the old bundle aside, the second brings the new one in, and
  // the third puts the old one back. Failing just the second lets the restore succeed.
  int moves = 0;
  options.move = [&](const fs::path& from, const fs::path& to) {
    if (++moves == 2) return std::make_error_code(std::errc::cross_device_link);
    return rename_folder(from, to);
  };
  EXPECT_EQ(install().error(),
            (AppError{500, "Cannot install new app: Invalid cross-device link"}));
  EXPECT_EQ(snapshot(bundle), before);
  EXPECT_FALSE(in_progress);
  EXPECT_TRUE(host->restarted_into.empty());

  // When the old bundle cannot come back either, the reply says where it is.
  moves = 0;
  // Now the second and third both fail, so the old bundle stays at previous.app, and the message
  // must carry both errors and that path.
  options.move = [&](const fs::path& from, const fs::path& to) {
    if (++moves >= 2) return std::make_error_code(std::errc::permission_denied);
    return rename_folder(from, to);
  };
  EXPECT_EQ(install().error().message,
            "Cannot install new app: Permission denied; restoring the previous app failed "
            "(Permission denied) — it is at " +
                previous.string());
  EXPECT_EQ(snapshot(previous), before);
}

TEST_F(UpdateInstall, ANewBuildThatDoesNotStartLeavesTheOldOneInPlace) {
  // The archive unpacks and moves in normally, but its executable exits with 3, so the failure
  // appears only after the swap and the old bundle has to be brought back.
  stage(archive("2.0", false));
  const auto before = snapshot(bundle);
  const auto failed = install();
  ASSERT_FALSE(failed);
  // Compares the beginning alone, leaving the rest of the message free to give details of the
  // probe.
  EXPECT_TRUE(failed.error().message.starts_with(
      "Cannot install new app: the new build did not answer its version probe"))
      << failed.error().message;
  EXPECT_EQ(snapshot(bundle), before);
  EXPECT_FALSE(in_progress);
  EXPECT_TRUE(host->restarted_into.empty());
}

TEST_F(UpdateInstall, AnArchiveOfAnotherFolderIsRefused) {
  // The archive is sound and its bundle would answer the probe; the folder's name is the one thing
  // wrong with it.
  const fs::path source = dir / "other";
  make_bundle(source / "Other.app", "2.0");
  run_tar(source, {"-czf", "a.tar.gz", "Other.app"});
  stage(read_file(source / "a.tar.gz"));
  const auto before = snapshot(bundle);
  EXPECT_EQ(install().error(), (AppError{500, "Update archive did not contain Vorlik.app"}));
  EXPECT_EQ(snapshot(bundle), before);
}

}  // namespace
}  // namespace vorlik::services
