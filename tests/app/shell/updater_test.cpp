#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <variant>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "crypto/base64.hpp"
#include "loopback_http_server.hpp"
#include "process/child_process.hpp"
#include "shell/updater/minisign.hpp"
#include "shell/updater/package_contents.hpp"
#include "shell/updater/unpack_budget.hpp"
#include "shell/updater/update_files.hpp"
#include "shell/updater/updater.hpp"
#include "signed_packages.hpp"
#include "testing/process_probe.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The fixture folder comes from a build definition, so the test binary must be compiled with
// BW_SHELL_FIXTURES set to the folder holding the key, package and signature fixtures.
const fs::path kFixtures = BW_SHELL_FIXTURES;

// Reads in binary mode so packages and signatures keep every byte; a fixture that cannot be opened
// comes back as an empty string, not an error.
std::string read_fixture(const std::string& name) {
  std::ifstream in(kFixtures / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The span points into `text` and owns nothing, so the string must outlive every use of the span,
// as it does in each caller here.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// On Linux, ru_maxrss is the peak resident set in kilobytes and only ever grows. A difference
// between two readings therefore measures how far the peak rose between them, not the memory in
// use at either moment.
long peak_resident_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Same as read_fixture but for any path; a missing file reads as empty. Several tests rely on that
// when they compare the program's text.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each fixture package is checked twice, once from bytes in memory and once from its file, because
// the two entry points must agree for both signature forms named in the test.
TEST(Minisign, VerifiesPrehashedAndLegacySignatures) {
  // The key is passed Base64-encoded as a whole here, while other tests pass the key file's text
  // as it stands, so the parser accepts both forms.
  auto key = parse_minisign_public_key(base64_encode(read_fixture("test.pub")));
  ASSERT_TRUE(key) << key.error();
  for (const char* name : {"update.tar.gz", "legacy.tar.gz"}) {
    auto package = read_fixture(name);
    const auto signature = read_fixture(std::string(name) + ".minisig");
    auto verified = verify_minisign(bytes_of(package), signature, *key);
    EXPECT_TRUE(verified) << name << ": " << verified.error();
    auto from_file = verify_minisign_file(kFixtures / name, signature, *key);
    EXPECT_TRUE(from_file) << name << ": " << from_file.error();
    // The file's check reads the file, not some other copy of the bytes.
    testing::TempDir dir;
    // Flipping the lowest bit of the last byte keeps the size the same. Only reading the written
    // file can reveal the change, so a check that used some cached copy of the package would
    // wrongly accept it.
    auto changed = package;
    changed.back() = static_cast<char>(changed.back() ^ 0x01);
    // The copy keeps the fixture's own name but sits in a fresh temporary folder, so only the
    // folder differs from the path that verified.
    std::ofstream(dir / name, std::ios::binary) << changed;
    auto refused = verify_minisign_file(dir / name, signature, *key);
    ASSERT_FALSE(refused) << name;
    EXPECT_THAT(refused.error(), HasSubstr("does not match")) << name;
  }
}

// Files saved with CRLF line ends verify as well: the "\r" belongs to no line, so neither the
// Base64 lines nor the signed trusted comment carry it.
TEST(Minisign, ReadsFilesWithCrlfLineEnds) {
  // Turns every "\n" into "\r\n" and leaves all other characters alone. For example, "a\nb\n"
  // becomes "a\r\nb\r\n".
  const auto crlf = [](const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  // The key file itself is given with CRLF ends, not only the signature, so both parsers must drop
  // the "\r".
  auto key = parse_minisign_public_key(crlf(read_fixture("test.pub")));
  ASSERT_TRUE(key) << key.error();
  auto package = read_fixture("update.tar.gz");
  auto verified =
      verify_minisign(bytes_of(package), crlf(read_fixture("update.tar.gz.minisig")), *key);
  EXPECT_TRUE(verified) << verified.error();
}

TEST(Minisign, RefusesWhatDoesNotMatch) {
  auto key = parse_minisign_public_key(read_fixture("test.pub"));
  auto other = parse_minisign_public_key(read_fixture("other.pub"));
  ASSERT_TRUE(key && other);
  auto package = read_fixture("update.tar.gz");
  auto signature = read_fixture("update.tar.gz.minisig");

  // One bit in the middle of the package is flipped, so length and header are unchanged and only
  // the hash can tell.
  auto tampered = package;
  tampered[tampered.size() / 2] = static_cast<char>(tampered[tampered.size() / 2] ^ 0x01);
  auto comment_changed = signature;
  // "0.3.0" is replaced by "9.9.9", five characters each, so the signature file keeps its layout.
  // The trusted comment's own signature is the only thing that no longer matches.
  comment_changed.replace(comment_changed.find("0.3.0"), 5, "9.9.9");

  // Each case pairs data, signature and key with a fragment the error must contain. `key` is a
  // pointer, so the cases can pick between the two parsed keys without copying them.
  struct Case {
    const char* what;
    std::string data;
    std::string signature;
    const MinisignPublicKey* key;
    const char* error;
  } cases[] = {
      {"tampered package", tampered, signature, &*key, "does not match"},
      {"another key", package, signature, &*other, "another key"},
      {"altered trusted comment", package, comment_changed, &*key, "trusted comment"},
      {"not a signature", package, "hello", &*key, "not a minisign signature"},
  };
  for (const auto& c : cases) {
    auto verified = verify_minisign(bytes_of(c.data), c.signature, *c.key);
    ASSERT_FALSE(verified) << c.what;
    EXPECT_THAT(verified.error(), HasSubstr(c.error)) << c.what;
  }
  // Text that is neither a minisign key file nor Base64 of one is refused outright.
  EXPECT_FALSE(parse_minisign_public_key("not base64!"));
}

// {{target}} is filled with "linux" and the other two placeholders with the settings' values, so
// the template becomes the path shown.
TEST(UpdateEndpoint, FillsTargetArchAndVersion) {
  UpdaterSettings settings;
  settings.endpoint = "https://u.example/v1/updates/{{target}}/{{arch}}/{{current_version}}";
  settings.current_version = "0.2.4";
  settings.arch = "aarch64";
  EXPECT_EQ(update_endpoint(settings), "https://u.example/v1/updates/linux/aarch64/0.2.4");
}

TEST(UpdateReply, ReadsTheManifestAndKeepsOnlyNewerVersions) {
  // Builds a complete manifest that differs only in version. The signature is Base64 of "sig", so
  // the parsed signature must come back decoded as "sig".
  auto manifest = [](const std::string& version) {
    return nlohmann::json{{"version", version},
                          {"notes", "n"},
                          {"pub_date", "2026-12-01T00:00:00Z"},
                          {"url", "https://u.example/p.tar.gz"},
                          {"signature", base64_encode(std::string("sig"))}}
        .dump();
  };
  auto found = parse_update_reply(200, manifest("0.3.0"), "0.2.4");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->version, "0.3.0");
  EXPECT_EQ((*found)->signature, "sig");
  EXPECT_EQ((*found)->pub_date, "2026-12-01T00:00:00Z");
  // A leading "v" is tolerated: "v0.2.5" counts as newer than 0.2.4.
  EXPECT_TRUE(parse_update_reply(200, manifest("v0.2.5"), "0.2.4").value().has_value());
  // A pre-release of the running version ranks below it, so "0.2.4-rc.1" is no update for 0.2.4.
  for (const char* same_or_older : {"0.2.4", "0.2.3", "0.2.4-rc.1"}) {
    auto none = parse_update_reply(200, manifest(same_or_older), "0.2.4");
    ASSERT_TRUE(none) << same_or_older;
    EXPECT_FALSE(none->has_value()) << same_or_older;
  }
  // Status 204 means "no update" and is a success with no value, while 500 is an error naming the
  // status. An empty object lacks the required fields.
  EXPECT_FALSE(parse_update_reply(204, "", "0.2.4").value().has_value());
  EXPECT_THAT(parse_update_reply(500, "", "0.2.4").error(), HasSubstr("status 500"));
  EXPECT_THAT(parse_update_reply(200, "{}", "0.2.4").error(), HasSubstr("lacks"));
  EXPECT_THAT(parse_update_reply(200, manifest("soon"), "0.2.4").error(),
              HasSubstr("not a version"));
}

// A program started for automation never falls back to the release's service: without the
// variable it has none, and the variable's base address takes the configured path.
TEST(AutomationUpdater, TheServiceAndKeyComeFromTheEnvironmentOnly) {
  // The release's configuration holds a full endpoint and a separate path. Only the path may be
  // joined to a base address taken from the environment.
  AppConfig config;
  config.updater = {.endpoint = "https://updates.example/v1/{{target}}",
                    .endpoint_path = "/v1/{{target}}",
                    .pubkey = "release key"};
  testing::TempDir dir;
  std::ofstream(dir / "test.pub") << read_fixture("test.pub");
  struct Case {
    std::optional<std::string> url;
    std::optional<std::string> key_file;
    std::string endpoint;
    std::string pubkey;
  } cases[] = {
      {std::nullopt, std::nullopt, "", "release key"},
      {"", std::nullopt, "", "release key"},
      {"https://127.0.0.1:4443", std::nullopt, "https://127.0.0.1:4443/v1/{{target}}",
       "release key"},
      {"https://127.0.0.1:4443", (dir / "test.pub").string(),
       "https://127.0.0.1:4443/v1/{{target}}", read_fixture("test.pub")},
  };
  for (const auto& c : cases) {
    // Both variables are set, or cleared for nullopt, only for the scope of one iteration, so the
    // cases do not leak into each other.
    testing::ScopedEnv url("BRACKENWOLDE_UPDATE_URL", c.url);
    testing::ScopedEnv key("BRACKENWOLDE_AUTOMATION_UPDATE_KEY", c.key_file);
    UpdaterSettings settings = updater_settings(config, "/A/Brackenwolde.app/Contents/MacOS/bw");
    ASSERT_TRUE(apply_automation_environment(settings, config));
    EXPECT_EQ(settings.endpoint, c.endpoint) << c.url.value_or("(unset)");
    EXPECT_EQ(settings.pubkey, c.pubkey) << c.key_file.value_or("(unset)");
  }
  // The key variable names a file that was never written, so reading it fails and the error must
  // name the file.
  testing::ScopedEnv missing("BRACKENWOLDE_AUTOMATION_UPDATE_KEY", (dir / "none.pub").string());
  UpdaterSettings settings;
  auto refused = apply_automation_environment(settings, config);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("none.pub"));
}

// Each test gets a fresh temporary folder holding Applications/Brackenwolde.app, a loopback server
// and a signer with a key of its own.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle_ = dir_ / "Applications" / "Brackenwolde.app";
    fs::create_directories(bundle_ / "Contents" / "MacOS");
    std::ofstream(program()) << "old";
    // The endpoint keeps all three placeholders. With the settings below they fill to kCheckPath,
    // which is the only path the manifest is served on.
    settings_.endpoint = server_.base_url() + "/v1/updates/{{target}}/{{arch}}/{{current_version}}";
    // The fixture key is used by default. offer_signed switches to the signer's key for packages
    // made during the test.
    settings_.pubkey = base64_encode(read_fixture("test.pub"));
    settings_.current_version = "0.2.4";
    settings_.arch = "x86_64";
    settings_.bundle = bundle_;
    // Allows plain HTTP to the loopback server. Without it the checks would be refused as "only
    // https", as the last test shows.
    settings_.reach = HttpsReach::also_loopback_http;
  }

  fs::path program() const { return bundle_ / "Contents" / "MacOS" / "brackenwolde"; }

  // Serves a manifest announcing 0.3.0 with a fixture signature and the given package.
  // `cut_after`, when set, ends the package reply after that many bytes.
  void offer(const std::string& package, const std::string& signature_fixture,
             std::optional<std::size_t> cut_after = std::nullopt) {
    // The manifest points back at this same server for the package URL, so each download also goes
    // through the loopback server.
    server_.route(kCheckPath,
                  {200,
                   nlohmann::json{{"version", "0.3.0"},
                                  {"notes", "Faster scans."},
                                  {"pub_date", "2026-12-01T00:00:00Z"},
                                  {"url", server_.base_url() + "/update.tar.gz"},
                                  {"signature", base64_encode(read_fixture(signature_fixture))}}
                       .dump(),
                   std::nullopt});
    server_.route("/update.tar.gz", {200, package, cut_after});
  }

  // Announces 0.3.0 with a package made here, signed by the test's own key as `signed_as`.
  void offer_signed(const std::vector<testing::TarEntry>& entries, std::string_view signed_as) {
    const fs::path file = dir_ / "made.tar.gz";
    testing::write_package(file, entries);
    const std::string package = read_file(file);
    // The key is switched before any Updater is built from the settings; an Updater built earlier
    // would still check against the fixture key.
    settings_.pubkey = signer_.public_key_file();
    server_.route(kCheckPath,
                  {200,
                   nlohmann::json{{"version", "0.3.0"},
                                  {"url", server_.base_url() + "/update.tar.gz"},
                                  {"signature", base64_encode(signer_.sign(package, signed_as))}}
                       .dump(),
                   std::nullopt});
    server_.route("/update.tar.gz", {200, package, std::nullopt});
  }

  // Installs a package made of `entries` without a download.
  std::expected<ReplacedBundle, std::string> install_made(
      const std::vector<testing::TarEntry>& entries, fs::path file = {}) {
    // By default the package is written beside the bundle under a hidden name. The
    // DownloadedPackage is destroyed on return and takes its file along, which the later checks
    // that find only the bundle rely on.
    if (file.empty()) file = bundle_.parent_path() / ".made.tar.gz";
    testing::write_package(file, entries);
    const DownloadedPackage package(file, "0.3.0");
    // A new Updater is built from the current settings, so fields a test changed just before the
    // call take effect.
    return Updater(settings_).install(package);
  }

  // The application folder holds the bundle and nothing else: no staging left behind.
  void expect_only_the_bundle(const std::string& program_text) {
    // The program's text shows which version is in place: "old" from SetUp, or a script written by
    // the package.
    EXPECT_EQ(read_file(program()), program_text);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(bundle_.parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    // Exactly one entry must be in the folder, so any staging folder, partial download or package
    // left behind fails the check.
    EXPECT_THAT(names, ::testing::ElementsAre(bundle_.filename().string()));
  }

  // The check path that the fixture's endpoint template fills to with target linux, arch x86_64
  // and version 0.2.4.
  static constexpr const char* kCheckPath = "/v1/updates/linux/x86_64/0.2.4";
  testing::TempDir dir_;
  fs::path bundle_;
  testing::LoopbackHttpServer server_;
  UpdaterSettings settings_;
  testing::MinisignSigner signer_;
};

TEST_F(UpdaterTest, FindsDownloadsVerifiesAndSwapsInAnUpdate) {
  offer_signed(testing::application_entries(), "Brackenwolde 0.3.0");
  const std::string package = read_file(dir_ / "made.tar.gz");
  Updater updater(settings_);
  // The check returns an expected holding an optional: the outer one is the request, and the inner
  // one is whether a newer version was offered.
  auto found = updater.check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "0.3.0");

  std::optional<std::uint64_t> announced;
  std::uint64_t received = 0;
  int started = 0, finished = 0;
  // Counts the events by kind. No progress may arrive once Finished has been seen, and the lengths
  // announced and received must both equal the package size.
  auto bytes = updater.download(**found, [&](const DownloadEvent& event) {
    if (auto* s = std::get_if<DownloadStarted>(&event)) {
      ++started;
      announced = s->content_length;
    } else if (auto* p = std::get_if<DownloadProgress>(&event)) {
      EXPECT_EQ(finished, 0);
      received += p->chunk_length;
    } else {
      ++finished;
    }
  });
  ASSERT_TRUE(bytes) << bytes.error();
  // The download is kept in the bundle's own folder, so the later swap stays on the same volume as
  // the bundle.
  EXPECT_EQ(bytes->file().parent_path(), bundle_.parent_path());
  EXPECT_EQ(read_file(bytes->file()), package);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(announced, package.size());
  EXPECT_EQ(received, package.size());

  std::vector<std::pair<InstallStep, std::string>> steps;
  // Records the program's text at each install step, so the test can see what was in place at the
  // moment of each flush.
  settings_.on_install_step = [&](InstallStep step) {
    steps.emplace_back(step, read_file(program()));
  };
  // A second Updater installs what the first downloaded, so the package does not depend on the
  // Updater that fetched it.
  ASSERT_TRUE(Updater(settings_).install(*bytes));
  // Flushed while the old version is still in place; the folder flushed once the new one is.
  EXPECT_THAT(steps, ::testing::ElementsAre(
                         std::pair{InstallStep::unpacked_flushed, std::string("old")},
                         std::pair{InstallStep::swapped, testing::program_script("new")},
                         std::pair{InstallStep::folder_flushed, testing::program_script("new")}));
  // Assigning an error destroys the DownloadedPackage and with it the package file, which is what
  // lets the folder then hold only the bundle.
  bytes = std::unexpected("released");  // the package file goes with it
  expect_only_the_bundle(testing::program_script("new"));
  // Exactly two requests, the check and one package download, with no retry or second fetch.
  EXPECT_THAT(server_.requested_paths(), ::testing::ElementsAre(kCheckPath, "/update.tar.gz"));
}

TEST_F(UpdaterTest, NoUpdateWhenTheServiceAnswersNoContent) {
  // The status comes with no body. The check must treat it as "nothing newer", not as an unusable
  // answer.
  server_.route(kCheckPath, {204, "", std::nullopt});
  auto found = Updater(settings_).check();
  ASSERT_TRUE(found) << found.error();
  EXPECT_FALSE(found->has_value());
}

TEST_F(UpdaterTest, RefusesATamperedPackageAndReplacesNothing) {
  auto package = read_fixture("update.tar.gz");
  package[40] = static_cast<char>(package[40] ^ 0x20);
  // The fixture signature no longer matches the flipped byte, so the download fails its check
  // before anything is unpacked.
  offer(package, "update.tar.gz.minisig");
  Updater updater(settings_);
  auto found = updater.check();
  ASSERT_TRUE(found && found->has_value());
  auto bytes = updater.download(**found, [](const DownloadEvent&) {});
  ASSERT_FALSE(bytes);
  EXPECT_THAT(bytes.error(), HasSubstr("refused"));
  expect_only_the_bundle("old");
}

TEST_F(UpdaterTest, AnInterruptedDownloadFailsAndReplacesNothing) {
  // The server stops after 100 bytes of the package. The shortened body must be reported as a
  // failed download, not handed on to signature checking.
  offer(read_fixture("update.tar.gz"), "update.tar.gz.minisig", 100);
  Updater updater(settings_);
  auto found = updater.check();
  ASSERT_TRUE(found && found->has_value());
  auto bytes = updater.download(**found, [](const DownloadEvent&) {});
  ASSERT_FALSE(bytes);
  EXPECT_THAT(bytes.error(), HasSubstr("the download failed"));
  expect_only_the_bundle("old");
}

TEST_F(UpdaterTest, APackageWithoutTheApplicationLeavesTheOldOneWhole) {
  Updater updater(settings_);
  {
    // Plain text under a hidden name beside the bundle stands in for a downloaded package. It is
    // installed directly, with no download.
    const fs::path file = bundle_.parent_path() / ".package";
    std::ofstream(file) << "plain bytes";
    const DownloadedPackage not_a_tarball(file, "0.3.0");
    auto installed = updater.install(not_a_tarball);
    ASSERT_FALSE(installed);
    EXPECT_THAT(installed.error(), HasSubstr("the update package could not be read: "));
  }
  expect_only_the_bundle("old");
}

// What the service sends is refused past the announced length and past our maximum, whether or
// not a length is announced; nothing is left beside the bundle.
TEST_F(UpdaterTest, ADownloadPastItsLimitIsRefusedAndLeavesNothing) {
  // Lowers the package maximum to 1 MiB, so 2 MiB bodies pass it quickly.
  settings_.max_package_bytes = 1 << 20;
  struct Case {
    const char* what;
    testing::HttpReply reply;
    const char* error;
  } cases[] = {
      {"announced past the maximum", {200, "", std::nullopt, 2 << 20, true}, "larger than 1 MiB"},
      {"unannounced past the maximum",
       {200, "", std::nullopt, 2 << 20, false},
       "larger than 1 MiB"},
      {"not found", {404, "gone", std::nullopt}, "answered 404"},
  };
  for (const auto& c : cases) {
    // Each case re-offers the manifest with an empty package and then replaces the package route
    // with the case's reply.
    offer("", "update.tar.gz.minisig");
    server_.route("/update.tar.gz", c.reply);
    Updater updater(settings_);
    auto found = updater.check();
    ASSERT_TRUE(found && found->has_value()) << c.what;
    bool finished = false;
    auto bytes = updater.download(**found, [&](const DownloadEvent& event) {
      // Finished must never be sent for a download that failed on its size or status.
      finished = finished || std::holds_alternative<DownloadFinished>(event);
    });
    ASSERT_FALSE(bytes) << c.what;
    EXPECT_THAT(bytes.error(), HasSubstr("the download failed: "));
    EXPECT_THAT(bytes.error(), HasSubstr(c.error)) << c.what;
    EXPECT_FALSE(finished) << c.what;
    expect_only_the_bundle("old");
  }
}

// A gibibyte without a length goes to the file, never into memory, and stops at our maximum.
TEST_F(UpdaterTest, AGibibyteBodyIsRefusedWithinBoundedMemory) {
  offer("", "update.tar.gz.minisig");
  // A body of 2^30 bytes with no announced length, checked against the default maximum.
  server_.route("/update.tar.gz", {200, "", std::nullopt, std::uint64_t{1} << 30, false});
  Updater updater(settings_);
  auto found = updater.check();
  ASSERT_TRUE(found && found->has_value());
  std::uint64_t received = 0;
  // The peak is read before the download so the growth during it can be measured. It must stay
  // under 64 MiB while a gibibyte is offered.
  const long peak_before_kib = peak_resident_kib();
  auto bytes = updater.download(**found, [&](const DownloadEvent& event) {
    if (auto* p = std::get_if<DownloadProgress>(&event)) received += p->chunk_length;
  });
  const long peak_after_kib = peak_resident_kib();
  ASSERT_FALSE(bytes);
  EXPECT_THAT(bytes.error(), HasSubstr("larger than 256 MiB"));
  // Everything up to the piece that would have crossed the maximum was written out.
  EXPECT_LE(received, kMaxPackageBytes);
  // With the default maximum, which the error names as 256 MiB, the bytes reported must reach
  // within 1 MiB of it without going over.
  EXPECT_GT(received, kMaxPackageBytes - (1 << 20));
  EXPECT_LT(peak_after_kib - peak_before_kib, 64 * 1024);
  // Prints both readings so a run's log shows the actual memory figures, not only whether the
  // bound held.
  std::printf("peak resident memory: %ld KiB before the download, %ld KiB after\n", peak_before_kib,
              peak_after_kib);
  expect_only_the_bundle("old");
}

// The version a package installs as is the one its signature vouches for.
TEST(SignedVersion, MustNameTheAnnouncedVersionAndBeNewerThanTheRunningOne) {
  UpdaterSettings settings;
  // The running version is 0.3.0 here, so the "newer" rule is tested against it.
  settings.current_version = "0.3.0";
  struct Case {
    const char* trusted_comment;
    const char* announced;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"Brackenwolde 0.4.0", "0.4.0", nullptr},
      {"Brackenwolde 0.4.0-rc.1", "0.4.0-rc.1", nullptr},
      {"Brackenwolde 0.2.4", "0.4.0", "signed as version 0.2.4, not 0.4.0 as announced"},
      {"Brackenwolde 0.4.1", "0.4.0", "signed as version 0.4.1, not 0.4.0 as announced"},
      {"Brackenwolde 0.3.0", "0.3.0", "version 0.3.0 is not newer than the running 0.3.0"},
      {"Brackenwolde 0.2.4", "0.2.4", "version 0.2.4 is not newer than the running 0.3.0"},
      {"Other 0.4.0", "0.4.0", "does not name a Brackenwolde version"},
      {"timestamp:1767225600\tfile:update.tar.gz", "0.4.0", "does not name"},
      {"Brackenwolde", "0.4.0", "does not name"},
      {"Brackenwolde 0.4.0 and more", "0.4.0", "does not name"},
  };
  // Each trusted comment must be exactly the name, one space and a version. That version must
  // equal the announced one and be newer than the running 0.3.0: "Brackenwolde 0.4.0-rc.1" passes,
  // while "Brackenwolde 0.4.0 and more" and a bare name are refused.
  for (const auto& c : cases) {
    auto checked = check_signed_version(c.trusted_comment, c.announced, settings);
    if (c.error == nullptr) {
      EXPECT_TRUE(checked) << c.trusted_comment << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.trusted_comment;
      EXPECT_THAT(checked.error(), HasSubstr(c.error)) << c.trusted_comment;
    }
  }
}

// A genuinely signed older release announced as a newer one is refused before anything is
// unpacked.
TEST_F(UpdaterTest, ASignedOlderReleaseIsNotInstalledAsAnUpdate) {
  // The package is genuinely signed, but as 0.2.3 while the manifest announces 0.3.0. The mismatch
  // is caught at download, so nothing is ever unpacked.
  offer_signed(testing::application_entries("0.2.3"), "Brackenwolde 0.2.3");
  Updater updater(settings_);
  auto found = updater.check();
  ASSERT_TRUE(found && found->has_value());
  auto bytes = updater.download(**found, [](const DownloadEvent&) {});
  ASSERT_FALSE(bytes) << "downloaded";
  EXPECT_EQ(bytes.error(),
            "the update was refused: the package is signed as version 0.2.3, not 0.3.0 as "
            "announced");
  expect_only_the_bundle("old");
}

TEST_F(UpdaterTest, AProperlySignedPackageMadeHereInstalls) {
  auto entries = testing::application_entries("made here");
  // Tar type '2' is a symbolic link. Resources/program points to ../MacOS, which stays inside the
  // application.
  entries.push_back({"Brackenwolde.app/Contents/Resources/program", '2', 0777, "../MacOS"});
  // A second link resolves through the first: "./program/." in Resources leads to the same MacOS
  // folder.
  entries.push_back({"Brackenwolde.app/Contents/Resources/same", '2', 0777, "./program/."});
  offer_signed(entries, "Brackenwolde 0.3.0");
  Updater updater(settings_);
  auto found = updater.check();
  ASSERT_TRUE(found && found->has_value());
  auto bytes = updater.download(**found, [](const DownloadEvent&) {});
  ASSERT_TRUE(bytes) << bytes.error();
  auto installed = updater.install(*bytes);
  ASSERT_TRUE(installed) << installed.error();
  // The new program is read through the link, which proves the links were unpacked and resolve to
  // the new MacOS folder.
  EXPECT_EQ(read_file(bundle_ / "Contents" / "Resources" / "program" / "brackenwolde"),
            testing::program_script("made here"));
  // Until the new version has started, the old one can be put back.
  ASSERT_TRUE(installed->put_back());
  // Both the install result and the package are released only after the put-back, so staging and
  // the package file are gone before the folder is checked.
  installed = std::unexpected("released");
  bytes = std::unexpected("released");
  expect_only_the_bundle("old");
}

// The application holds regular files, folders and links that stay inside it, none of them
// setuid, setgid or writable by everyone; anything else keeps the installed one as it was.
TEST_F(UpdaterTest, APackageHoldingAnythingElseIsRefusedBeforeTheSwap) {
  // Each refused entry sits under Resources/, so the error must name that part of the path.
  const std::string resources = "Brackenwolde.app/Contents/Resources/";
  struct Case {
    testing::TarEntry entry;
    const char* error;
  } cases[] = {
      {{resources + "tty", '3', 0666, ""}, "holds a character device: "},
      {{resources + "disk", '4', 0660, ""}, "holds a block device: "},
      {{resources + "pipe", '6', 0644, ""}, "holds a FIFO: "},
      {{resources + "helper", '0', 04755, "x"}, "holds a setuid file: "},
      {{resources + "group", '0', 02755, "x"}, "holds a setgid file: "},
      {{resources + "open", '0', 0666, "x"}, "holds an entry anyone may write: "},
      {{resources + "shared", '5', 0777, ""}, "holds an entry anyone may write: "},
      {{resources + "passwd", '2', 0777, "/etc/passwd"},
       "a link that leads out of the application"},
      {{resources + "up", '2', 0777, "../../.."}, "a link that leads out of the application"},
      {{resources + "nothing", '2', 0777, "missing"}, "a link to nothing"},
  };
  for (const auto& c : cases) {
    auto entries = testing::application_entries();
    entries.push_back(c.entry);
    // One extra entry is added to an otherwise sound application, so the refusal can only come
    // from that entry.
    auto installed = install_made(entries);
    ASSERT_FALSE(installed) << c.entry.name << " installed";
    EXPECT_THAT(installed.error(), StartsWith("the update was refused: the update package "))
        << c.entry.name;
    EXPECT_THAT(installed.error(), HasSubstr(c.error)) << c.entry.name;
    EXPECT_THAT(installed.error(), HasSubstr("Resources/")) << c.entry.name;
    expect_only_the_bundle("old");
  }
  // A link that looks inside but climbs out through another link, as the kernel follows it.
  auto entries = testing::application_entries();
  entries.push_back({resources + "here", '2', 0777, "."});
  // Lexically, "here/../../.." from Resources cancels to "../.." and ends at the application's
  // root, inside. The kernel resolves "here" to Resources first, and then three ".." steps go to
  // Contents, the application, and its parent, outside.
  entries.push_back({resources + "escape", '2', 0777, "here/../../.."});
  auto installed = install_made(entries);
  ASSERT_FALSE(installed);
  EXPECT_THAT(installed.error(), HasSubstr("a link that leads out of the application"));
  expect_only_the_bundle("old");
}

// Renames anywhere on the machine make a lookup held beneath a folder ask to be tried again; the
// check tries again rather than refusing a sound package.
TEST(PackageContents, LinksAreJudgedTheSameWhileFilesAreRenamedMeanwhile) {
  testing::TempDir dir;
  const fs::path bundle = dir / "Brackenwolde.app";
  fs::create_directories(bundle / "Contents" / "MacOS");
  fs::create_directories(bundle / "Contents" / "Resources");
  // A sound bundle whose link from Resources to ../MacOS stays inside.
  fs::create_symlink("../MacOS", bundle / "Contents" / "Resources" / "program");
  const fs::path escaping = dir / "Escaping.app";
  fs::create_directories(escaping / "Contents");
  // An unsound one whose link from Contents climbs three levels, out of the application.
  fs::create_symlink("../../..", escaping / "Contents" / "up");

  std::atomic<bool> done{false};
  // Renames a file back and forth in the same temporary folder without pause until told to stop,
  // so renames happen during the checks. Errors are ignored, since only the activity matters.
  std::thread renamer([&] {
    const fs::path from = dir / "renamed-a";
    const fs::path to = dir / "renamed-b";
    std::ofstream(from).put('x');
    while (!done.load()) {
      std::error_code ignored;
      fs::rename(from, to, ignored);
      fs::rename(to, from, ignored);
    }
  });
  int sound_refused = 0;
  int escaping_misjudged = 0;
  for (int round = 0; round < 2000; ++round) {
    // 2000 rounds: the sound bundle must never be refused, and the escaping one must be refused
    // every time with the escape message.
    if (!check_unpacked_bundle(bundle)) ++sound_refused;
    auto refused = check_unpacked_bundle(escaping);
    // A success counts as misjudged, and so does a refusal for any other reason.
    if (refused ||
        refused.error().find("a link that leads out of the application") == std::string::npos) {
      ++escaping_misjudged;
    }
  }
  done = true;
  renamer.join();
  EXPECT_EQ(sound_refused, 0);
  EXPECT_EQ(escaping_misjudged, 0);
}

// The new application's program must exist, be a non-empty executable file and answer
// --version before the old application is given up.
TEST_F(UpdaterTest, AnApplicationWhoseProgramCannotStartIsNeverSwappedIn) {
  const std::string program = "Brackenwolde.app/Contents/MacOS/brackenwolde";
  // A one-second limit, so the "never answering" case ends quickly and its message reads "1 s".
  settings_.program_check_limit = std::chrono::milliseconds(1000);
  // Builds the application's entries with the program removed, and then adds the case's own entry
  // in its place when one is given.
  auto with_program = [&](std::optional<testing::TarEntry> entry) {
    auto entries = testing::application_entries();
    std::erase_if(entries, [&](const auto& e) { return e.name == program; });
    if (entry) entries.push_back(*entry);
    return entries;
  };
  struct Case {
    const char* what;
    std::optional<testing::TarEntry> entry;
    const char* error;
  } cases[] = {
      {"left out", std::nullopt, "holds no program Brackenwolde.app/Contents/MacOS/brackenwolde"},
      {"not executable", testing::TarEntry{program, '0', 0644, testing::program_script("x")},
       "is not executable"},
      {"empty", testing::TarEntry{program, '0', 0755, ""}, "is empty"},
      {"a README", testing::TarEntry{program, '0', 0755, "Read me first.\n"},
       "cannot be started: Exec format error"},
      {"a folder", testing::TarEntry{program + "/", '5', 0755, ""}, "is not a regular file"},
      {"failing", testing::TarEntry{program, '0', 0755, "#!/bin/sh\nexit 3\n"},
       "failed to start (exit status 3)"},
      {"never answering", testing::TarEntry{program, '0', 0755, "#!/bin/sh\nsleep 30\n"},
       "did not answer --version within 1 s"},
      // Signed as 0.3.0, it would run as what it says and be offered 0.3.0 again at every check.
      {"another version",
       testing::TarEntry{program, '0', 0755, testing::program_script("x", "0.2.4")},
       "says it is \"Brackenwolde 0.2.4\", not Brackenwolde 0.3.0 as signed"},
      {"more than the version",
       testing::TarEntry{program, '0', 0755, "#!/bin/sh\necho 'Brackenwolde 0.3.0 (beta)'\n"},
       "says it is \"Brackenwolde 0.3.0 (beta)\", not Brackenwolde 0.3.0 as signed"},
      {"silent", testing::TarEntry{program, '0', 0755, "#!/bin/sh\nexit 0\n"},
       "says it is \"\", not Brackenwolde 0.3.0 as signed"},
  };
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    auto installed = install_made(with_program(c.entry));
    ASSERT_FALSE(installed) << c.what << " installed";
    EXPECT_THAT(installed.error(), StartsWith("the update was refused: ")) << c.what;
    EXPECT_THAT(installed.error(), HasSubstr(c.error)) << c.what;
    // Every case must end within 5 s, including the program that sleeps 30 s, so the time limit is
    // enforced.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.what;
    expect_only_the_bundle("old");
  }
}

// The listing is weighed while tar writes it: too many entries, too many bytes or too little
// room refuse the package before anything is unpacked.
TEST_F(UpdaterTest, APackagePastTheUnpackLimitsIsRefusedBeforeUnpacking) {
  // With a 1 MiB floor and at most 50 entries, the cases can cross each limit with small packages.
  settings_.unpack_floor_bytes = 1 << 20;
  settings_.max_unpacked_entries = 50;
  auto many = testing::application_entries();
  // Sixty extra entries on top of the application's own exceed the 50-entry limit.
  for (int i = 0; i < 60; ++i) {
    many.push_back({"Brackenwolde.app/Contents/Resources/" + std::to_string(i), '0', 0644, ""});
  }
  auto large = testing::application_entries();
  // Two MiB of zeros is over the 1 MiB limit, even though gzip shrinks it to a small package.
  large.push_back({"Brackenwolde.app/Contents/Resources/zeros", '0', 0644,
                   std::string(std::size_t{2} << 20, '\0')});
  // Only the header of a 7 GiB file: the bytes never come.
  auto claimed = testing::application_entries();
  // The fifth field declares a size of 7 GiB in the header alone. The limit must be judged from
  // the listing, before any bytes are written.
  claimed.push_back(
      {"Brackenwolde.app/Contents/Resources/huge", '0', 0644, "", std::uint64_t{7} << 30});
  struct Case {
    const char* what;
    std::vector<testing::TarEntry> entries;
    std::uint64_t margin;
    const char* error;
  } cases[] = {
      {"many entries", many, 0, "the update package holds more than 50 entries"},
      {"many bytes", large, 0, "the update package unpacks to more than 1.0 MB"},
      {"a huge file announced", claimed, 0, "the update package unpacks to more than 1.0 MB"},
      {"no room", testing::application_entries(), std::uint64_t{1} << 60,
       "not enough space to unpack the update (needs 1152.9 PB, has "},
  };
  for (const auto& c : cases) {
    // The margin is set per case, so only "no room" asks for it; the others use 0.
    settings_.space_margin_bytes = c.margin;
    auto installed = install_made(c.entries);
    ASSERT_FALSE(installed) << c.what << " installed";
    EXPECT_THAT(installed.error(), HasSubstr(c.error)) << c.what;
    expect_only_the_bundle("old");
  }
  // The room the unpack needs is counted from the listing against what the volume has. The
  // listing claims far more than other work on this volume can free meanwhile.
  settings_.unpack_floor_bytes = std::uint64_t{8} << 30;
  const auto free = free_space(bundle_.parent_path());
  ASSERT_TRUE(free);
  // The margin takes all but 1 MiB of the free space, far less than the 7 GiB the listing claims.
  settings_.space_margin_bytes = *free - (std::uint64_t{1} << 20);
  auto installed = install_made(claimed);
  ASSERT_FALSE(installed);
  EXPECT_THAT(installed.error(), HasSubstr("not enough space to unpack the update (needs "));
  expect_only_the_bundle("old");
}

// A stop while tar works ends tar and whatever it started, and removes what it unpacked.
TEST_F(UpdaterTest, AStoppedInstallEndsTheUnpackersGroupAndLeavesNothing) {
  const fs::path child_pid = dir_ / "child.pid";
  const fs::path tar = dir_ / "slow-tar";
  std::ofstream(tar) << "#!/bin/sh\nsleep 60 &\necho $! > " << child_pid.string() << "\nwait\n";
  fs::permissions(tar, fs::perms::owner_all);
  settings_.unpack_program = tar;
  const fs::path file = bundle_.parent_path() / ".made.tar.gz";
  testing::write_package(file, testing::application_entries());
  const DownloadedPackage package(file, "0.3.0");
  // The stopper thread asks for the stop only once the child's pid has been written, so the stop
  // always lands while the unpacker is running.
  std::stop_source stop;
  std::optional<pid_t> pid;
  std::thread stopper([&] {
    pid = testing::pid_written_to(child_pid, std::chrono::seconds(10));
    stop.request_stop();
  });
  auto installed = Updater(settings_).install(package, stop.get_token());
  stopper.join();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "the update was cancelled");
  ASSERT_TRUE(pid);
  // The whole group is sent SIGKILL before the install returns; tar's own child, which only
  // tar waits for, may take a moment longer to go.
  EXPECT_TRUE(testing::ends_within(*pid, std::chrono::seconds(5))) << "tar's child still runs";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(bundle_.parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  // The package file stays because the DownloadedPackage is still alive in this scope. Only the
  // unpacked staging must be gone.
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("Brackenwolde.app", ".made.tar.gz"));
}

// What an earlier run left beside the bundle goes at the next start; what a running update
// holds, and anything not ours, stays.
TEST_F(UpdaterTest, LeftoversOfEarlierUpdatesAreRemovedButNotOnesInUse) {
  const fs::path folder = bundle_.parent_path();
  // Leftovers named after the bundle with ".download-" and ".update-" and a suffix. The update one
  // holds a nested file, so its removal must be recursive.
  std::ofstream(folder / ".Brackenwolde.app.download-0a0b0c") << "partial";
  fs::create_directories(folder / ".Brackenwolde.app.update-0d0e0f" / "unpacked" / "x");
  std::ofstream(folder / ".Brackenwolde.app.update-0d0e0f" / "unpacked" / "x" / "f") << "f";
  // A hidden file not named after the bundle, which must stay.
  std::ofstream(folder / ".other") << "not ours";
  fs::create_directories(dir_ / "elsewhere");
  std::ofstream(dir_ / "elsewhere" / "keep") << "keep";
  // A link named like an update leftover that points outside the folder. Neither the link nor
  // anything behind it may be removed.
  fs::create_directory_symlink(dir_ / "elsewhere", folder / ".Brackenwolde.app.update-link");
  // A download file that is still held open, which counts as in use and must survive.
  auto live = UpdateFile::create(bundle_, UpdateFile::Kind::download);
  ASSERT_TRUE(live) << live.error();

  // Returns the names it removed, so the test can tell exactly which two went.
  auto removed = remove_update_leftovers(bundle_);
  EXPECT_THAT(removed, ::testing::UnorderedElementsAre(".Brackenwolde.app.download-0a0b0c",
                                                       ".Brackenwolde.app.update-0d0e0f"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("Brackenwolde.app", ".other",
                                                     ".Brackenwolde.app.update-link",
                                                     live->path().filename().string()));
  // The link's target is untouched, so removal did not follow the link.
  EXPECT_EQ(read_file(dir_ / "elsewhere" / "keep"), "keep");
}

// What the system itself is asked, seen in a trace of the install: the volume is flushed before
// the swap, and the folder holding the bundle after it.
TEST(DurableInstall, TheVolumeIsFlushedBeforeTheSwapAndTheFolderAfterIt) {
  // The test is skipped on machines without strace, rather than failing.
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  testing::TempDir dir;
  const fs::path trace = dir / "trace";
  // A leak check cannot run under a tracer; the sanitizer builds would fail the traced run.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  testing::ScopedEnv no_leak_check(
      "ASAN_OPTIONS", std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0");
  // Runs this same test binary under strace, filtered to the full-install test, following forks
  // and recording only syncfs, fsync and renameat2 calls into the trace file.
  auto ran = run_process(
      ProcessSpec{.program = "/usr/bin/strace",
                  .args = {"-f", "-qq", "-e", "trace=syncfs,fsync,renameat2", "-o", trace.string(),
                           fs::read_symlink("/proc/self/exe").string(),
                           "--gtest_filter=UpdaterTest.FindsDownloadsVerifiesAndSwapsInAnUpdate"},
                  .stdout_mode = OutputMode::discard,
                  .stderr_mode = OutputMode::capture});
  // The traced run must succeed; if it fails, its stderr is shown, or "not started" when the
  // process never ran.
  ASSERT_TRUE(ran && ran->status.success())
      << "the traced install failed: " << (ran ? ran->stderr_text : "not started");
  std::vector<std::string> calls;
  std::istringstream lines(read_file(trace));
  for (std::string line; std::getline(lines, line);) {
    // Only calls that returned 0 are counted, so failed attempts do not show up in the sequence.
    if (line.find("= 0") == std::string::npos) continue;
    if (line.find("RENAME_EXCHANGE") != std::string::npos) calls.push_back("swap");
    if (line.find("syncfs(") != std::string::npos) calls.push_back("syncfs");
    // An fsync is recorded only right after a swap, so fsyncs of files earlier in the install are
    // ignored.
    if (line.find(" fsync(") != std::string::npos && !calls.empty() && calls.back() == "swap") {
      calls.push_back("fsync");
    }
  }
  // Exactly one successful syncfs before one RENAME_EXCHANGE, and an fsync after it: the volume is
  // flushed before the swap and the folder after it.
  EXPECT_THAT(calls, ::testing::ElementsAre("syncfs", "swap", "fsync"));
}

// Installed under another name, or so deep that the staging folder's whole path passes the
// system's limit: the package's Brackenwolde.app goes in its place, and nothing else is left.
TEST_F(UpdaterTest, ABundleOfAnyNameOrDepthIsUpdatedInPlace) {
  fs::path deep = dir_ / "deep";
  // Adds 200-character folders while one more, plus "/Brackenwolde.app", would stay under 4052
  // minus 40 characters.
  while ((deep / std::string(200, 'd')).native().size() + std::string("/Brackenwolde.app").size() <
         4052 - 40) {
    deep /= std::string(200, 'd');
  }
  // Pads with one last folder of 'e's, sized so the bundle's whole path comes to exactly 4052
  // characters, as the assertion below checks.
  deep /=
      std::string(4052 - deep.native().size() - 1 - std::string("/Brackenwolde.app").size(), 'e');
  // Three bundles: one with a space in its name, one with a 240-character name, and one at the
  // depth built above.
  const fs::path bundles[] = {
      dir_ / "Applications" / "Brackenwolde 2.app",
      dir_ / "Applications" / (std::string(240, 'n') + ".app"),
      deep / "Brackenwolde.app",
  };
  ASSERT_EQ(bundles[2].native().size(), 4052u);
  for (const fs::path& bundle : bundles) {
    // Each round removes the previous bundle and builds a fresh "old" one at the new path. The
    // package is written outside the application folder, so the count of entries there holds only
    // the bundle and its staging.
    fs::remove_all(bundle_);
    bundle_ = bundle;
    settings_.bundle = bundle;
    fs::create_directories(bundle / "Contents" / "MacOS");
    std::ofstream(program()) << "old";
    // The package is placed in the test's own folder, not beside the bundle, so the long paths
    // only affect the bundle's folder.
    auto installed = install_made(testing::application_entries(), dir_ / "made.tar.gz");
    ASSERT_TRUE(installed) << bundle.filename() << ": " << installed.error();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(bundle.parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    // The previous version waits in a staging folder of its own until it is let go.
    EXPECT_EQ(names.size(), 2u) << bundle.filename();
    EXPECT_EQ(read_file(program()), testing::program_script("new")) << bundle.filename();
    // After put_back and release the old program must be back and nothing else left, whatever the
    // bundle's name or depth.
    ASSERT_TRUE(installed->put_back()) << bundle.filename();
    installed = std::unexpected("released");
    expect_only_the_bundle("old");
  }
}

// A bundle moved or removed while the program runs is found out before anything is downloaded.
TEST_F(UpdaterTest, ABundleMovedAwayIsFoundOutBeforeTheDownload) {
  offer_signed(testing::application_entries(), "Brackenwolde 0.3.0");
  Updater updater(settings_);
  auto found = updater.check();
  ASSERT_TRUE(found && found->has_value());
  // The bundle is moved after the check but before the download, so the download must detect the
  // move up front.
  fs::rename(bundle_, dir_ / "Applications" / "Moved.app");
  auto bytes = updater.download(**found, [](const DownloadEvent&) {});
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), "the installed application " + bundle_.string() +
                               " is no longer there: it was moved or removed after Brackenwolde "
                               "started");
  // Only the check was requested; the package was never fetched.
  EXPECT_THAT(server_.requested_paths(), ::testing::ElementsAre(kCheckPath));
}

// A put-back swaps back only the bundle its own install put in place: what another copy of the
// program installed since stays.
TEST_F(UpdaterTest, APutBackLeavesABundleItDidNotInstall) {
  auto installed = install_made(testing::application_entries());
  ASSERT_TRUE(installed) << installed.error();
  // Stands for another copy installing meanwhile: the installed bundle is moved away and a
  // different one takes its path.
  fs::rename(bundle_, dir_ / "replaced-by-another-copy");
  fs::create_directories(bundle_ / "Contents" / "MacOS");
  std::ofstream(program()) << "another copy's";
  auto back = installed->put_back();
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error(), "the previous version was not put back: " + bundle_.string() +
                              " is no longer the version this update installed");
  // The other copy's program must be left untouched by the refused put-back.
  EXPECT_EQ(read_file(program()), "another copy's");
}

// One copy of the program at a time installs into a folder; the lock goes with its holder.
TEST(UpdateLock, IsHeldByOneCopyAtATime) {
  testing::TempDir dir;
  fs::create_directories(dir / "Brackenwolde.app");
  // The lock is taken for the folder that holds the bundle: a bundle of another name in the same
  // folder is refused.
  auto first = UpdateLock::take(dir / "Brackenwolde.app");
  ASSERT_TRUE(first) << first.error();
  auto second = UpdateLock::take(dir / "Brackenwolde 2.app");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), kAnotherCopyUpdating);
  // Releasing the first lock by overwriting it frees the folder for a new taker.
  first = std::unexpected("released");
  // The lock taken here is a temporary and is released at the end of the statement.
  EXPECT_TRUE(UpdateLock::take(dir / "Brackenwolde.app"));
}

// The version an install replaced stays beside the bundle while the installed one has not shown
// its page; the replaced one of an install that was put back, or never swapped, does not.
TEST_F(UpdaterTest, APreviousVersionStaysUntilTheInstalledOneIsProven) {
  // What an install whose program was then killed leaves: its marker names the installed bundle.
  const std::string kept = ".Brackenwolde.app.update-0a0b0c";
  // Stands for what an install whose program was killed leaves behind: a staging folder that keeps
  // the previous version beneath "unpacked".
  const fs::path previous = bundle_.parent_path() / kept / "unpacked" / "Brackenwolde.app";
  fs::create_directories(previous / "Contents" / "MacOS");
  std::ofstream(previous / "Contents" / "MacOS" / "brackenwolde") << "old";
  std::ofstream(program()) << testing::program_script("new");
  // The "installed" marker holds the device and inode of the bundle now in place, so this leftover
  // names the running bundle.
  const auto identity = identity_of(bundle_);
  std::ofstream(bundle_.parent_path() / kept / "installed")
      << identity->device << " " << identity->inode << "\n";
  // One that names another bundle: killed before its swap, or put back since.
  const fs::path never_swapped = bundle_.parent_path() / ".Brackenwolde.app.update-0d0e0f";
  fs::create_directories(never_swapped / "unpacked");
  // A marker naming device 1, inode 2 matches no bundle here, so this leftover counts as never
  // swapped or already put back.
  std::ofstream(never_swapped / "installed") << "1 2\n";

  // With keep_previous_version, only the leftover whose marker names another bundle is removed,
  // and the kept previous version stays readable.
  EXPECT_THAT(remove_update_leftovers(bundle_, Leftovers::keep_previous_version),
              ::testing::ElementsAre(".Brackenwolde.app.update-0d0e0f"));
  EXPECT_EQ(read_file(bundle_.parent_path() / kept / "unpacked" / "Brackenwolde.app" / "Contents" /
                      "MacOS" / "brackenwolde"),
            "old");
  // Without that option, the kept previous version goes as well, and the installed program stays.
  EXPECT_THAT(remove_update_leftovers(bundle_), ::testing::ElementsAre(kept));
  expect_only_the_bundle(testing::program_script("new"));
}

// tar's notes about names it changed never hide the error that ended the unpack.
TEST_F(UpdaterTest, TarsNotesDoNotCrowdOutItsError) {
  auto entries = testing::application_entries();
  // Tar type '1' is a hard link. Targets outside the package make tar write a note about names it
  // changed and then an error for each link.
  for (int i = 0; i < 4; ++i) {
    entries.push_back({"Brackenwolde.app/Contents/Resources/l" + std::to_string(i), '1', 0644,
                       "../../outside" + std::to_string(i)});
  }
  auto installed = install_made(entries);
  ASSERT_FALSE(installed);
  EXPECT_THAT(installed.error(), StartsWith("the update package could not be unpacked: "));
  // The prefix is stripped so the test can see which of tar's lines is shown first.
  const std::string shown = installed.error().substr(
      std::string_view("the update package could not be unpacked: ").size());
  EXPECT_THAT(shown, HasSubstr("Cannot hard link")) << shown;
  // The note about removed leading parts of names must not come first in the message.
  EXPECT_THAT(shown, ::testing::Not(StartsWith("/usr/bin/tar: Removing leading"))) << shown;
  expect_only_the_bundle("old");
}

// tar's errors for a package it cannot unpack come to a few lines, however many it wrote.
TEST_F(UpdaterTest, AnUnpackFailureCarriesOnlyTheFirstOfTarsErrors) {
  auto entries = testing::application_entries();
  // A regular file "file", then 2000 entries beneath it. Tar cannot create any of them, so it
  // writes an error for each.
  entries.push_back({"Brackenwolde.app/Contents/Resources/file", '0', 0644, "x"});
  for (int i = 0; i < 2000; ++i) {
    entries.push_back(
        {"Brackenwolde.app/Contents/Resources/file/" + std::to_string(i), '0', 0644, "x"});
  }
  auto installed = install_made(entries);
  ASSERT_FALSE(installed);
  EXPECT_THAT(installed.error(), StartsWith("the update package could not be unpacked: "));
  // However many errors tar wrote, the message stays within 500 bytes and ends with "…" to show
  // lines were left out.
  EXPECT_LE(installed.error().size(), 500u) << installed.error().size();
  EXPECT_TRUE(installed.error().ends_with("…")) << installed.error().substr(0, 500);
  expect_only_the_bundle("old");
}

// A download that stalls ends at the low-speed limit, long before the overall one.
TEST_F(UpdaterTest, AStalledDownloadEndsAtTheLowSpeedLimit) {
  offer("", "update.tar.gz.minisig");
  // One byte every 50 ms is about 20 bytes a second; the whole body would take over 200 s.
  server_.route("/update.tar.gz", {.status = 200,
                                   .body = std::string(4096, 'x'),
                                   .pause_between_bytes = std::chrono::milliseconds(50)});
  // At 20 bytes a second, the download falls short of 1024 bytes a second over a one-second
  // window, so it must end as too slow well within 10 s.
  settings_.low_speed_bytes_per_second = 1024;
  settings_.low_speed_window = std::chrono::seconds(1);
  Updater updater(settings_);
  auto found = updater.check();
  ASSERT_TRUE(found && found->has_value());
  const auto started = std::chrono::steady_clock::now();
  auto bytes = updater.download(**found, [](const DownloadEvent&) {});
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(bytes);
  EXPECT_THAT(bytes.error(), StartsWith("the download failed: "));
  EXPECT_THAT(bytes.error(), HasSubstr("too slow"));
  EXPECT_LT(took, std::chrono::seconds(10));
  expect_only_the_bundle("old");
}

// A cancelled download ends within about a second, even while nothing arrives, and leaves no
// partial file.
TEST_F(UpdaterTest, ACancelledDownloadEndsAndRemovesItsPartialFile) {
  offer("", "update.tar.gz.minisig");
  // One byte every 200 ms, so the download is still running when the stop comes.
  server_.route("/update.tar.gz", {.status = 200,
                                   .body = std::string(4096, 'x'),
                                   .pause_between_bytes = std::chrono::milliseconds(200)});
  Updater updater(settings_);
  auto found = updater.check();
  ASSERT_TRUE(found && found->has_value());
  std::stop_source stop;
  std::atomic<int> pieces = 0;
  // Waits for three progress events, by which time the partial file exists, and only then requests
  // the stop.
  std::thread canceller([&] {
    while (pieces < 3) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Bytes have been written beside the bundle by now.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(bundle_.parent_path()), fs::directory_iterator()), 2);
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  auto bytes = updater.download(
      **found,
      [&](const DownloadEvent& event) {
        // Progress events are counted on the download's own thread. The counter is atomic because
        // the canceller thread reads it.
        if (std::holds_alternative<DownloadProgress>(event)) ++pieces;
      },
      stop.get_token());
  const auto took = std::chrono::steady_clock::now() - started;
  canceller.join();
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), "the download was cancelled");
  // The download must end within 5 s of starting, though the rest of the body would take many
  // minutes.
  EXPECT_LT(took, std::chrono::seconds(5));
  expect_only_the_bundle("old");
}

// A failed check says whether the service was reached: no connection, no such name and no
// answer in time are told apart from an answer that cannot be used.
TEST_F(UpdaterTest, AFailedCheckSaysWhetherTheServiceAnswered) {
  // A one-second limit, so the last case's three-second pause is longer than the limit.
  settings_.check_limit = std::chrono::seconds(1);
  struct Case {
    const char* what;
    testing::HttpReply reply;
    std::string endpoint;
    std::string_view start;
    const char* detail;
  } cases[] = {
      {"no connection", {}, "http://127.0.0.1:1/v1", kServiceUnreached, "onnect"},
      {"status 500",
       {500, "oops", std::nullopt},
       "",
       kServiceAnswerUnusable,
       "status 500 Internal Server Error"},
      {"malformed JSON",
       {200, "{\"version\":", std::nullopt},
       "",
       kServiceAnswerUnusable,
       "not a JSON object"},
      {"HTML",
       {200, "<html>hello</html>", std::nullopt},
       "",
       kServiceAnswerUnusable,
       "not a JSON object"},
      {"a version that is none",
       {200, R"({"version":"soon","url":"u","signature":"c2ln"})", std::nullopt},
       "",
       kServiceAnswerUnusable,
       "the version \"soon\" is not a version"},
      // Last: the server answers nothing else while it waits.
      {"no answer in time",
       {.status = 200, .body = "{}", .pause_before_reply = std::chrono::milliseconds(3000)},
       "",
       kServiceUnreached,
       "imed out"},
  };
  // The route is replaced for each case. An empty endpoint means the server's base address plus
  // the already-filled check path, so no placeholders are used.
  for (auto& c : cases) {
    server_.route(kCheckPath, c.reply);
    settings_.endpoint = c.endpoint.empty() ? server_.base_url() + kCheckPath : c.endpoint;
    auto found = Updater(settings_).check();
    ASSERT_FALSE(found) << c.what;
    // The message must start with the constant for its kind: either the service was not reached,
    // or it answered with something unusable.
    EXPECT_THAT(found.error(), StartsWith(std::string(c.start))) << c.what;
    EXPECT_THAT(found.error(), HasSubstr(c.detail)) << c.what;
  }
}

// A reply whose headers are too large to read says so, for the check and for the download.
TEST_F(UpdaterTest, HeadersTooLargeToReadAreNamedAsTheCause) {
  // Two hundred thousand bytes of filler in the headers, which is too large to read, so the error
  // names that cause rather than a generic failure.
  server_.route(kCheckPath, {.status = 200, .body = "{}", .header_filler_bytes = 200000});
  auto found = Updater(settings_).check();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "the update service sent headers too large to read");
  offer("", "update.tar.gz.minisig");
  // The same filler on the package reply; the download's error adds its own prefix to the same
  // cause.
  server_.route("/update.tar.gz", {.status = 200, .body = "x", .header_filler_bytes = 200000});
  Updater updater(settings_);
  auto offered = updater.check();
  ASSERT_TRUE(offered && offered->has_value());
  auto bytes = updater.download(**offered, [](const DownloadEvent&) {});
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(),
            "the download failed: the update service sent headers too large to read");
  expect_only_the_bundle("old");
}

TEST_F(UpdaterTest, AnUnreachableServiceOrNoneAtAllIsAnError) {
  // Port 1 on the loopback address takes no connections, so the check fails.
  settings_.endpoint = "http://127.0.0.1:1/v1/updates/{{target}}";
  EXPECT_FALSE(Updater(settings_).check());
  // With no endpoint at all, the error names the environment variable that can supply one.
  settings_.endpoint.clear();
  auto none = Updater(settings_).check();
  ASSERT_FALSE(none);
  EXPECT_THAT(none.error(), HasSubstr("BRACKENWOLDE_UPDATE_URL"));
  // Plain http reaches the loopback address only, and only where a test allows it.
  settings_.endpoint = "http://localhost:1/v1";
  // A host name is refused over plain HTTP, even with loopback HTTP allowed, so only the loopback
  // address itself qualifies.
  EXPECT_THAT(Updater(settings_).check().error(), HasSubstr("only https"));
  settings_.endpoint = server_.base_url() + "/v1";
  // With https_only, the loopback server's plain HTTP address is refused as well.
  settings_.reach = HttpsReach::https_only;
  EXPECT_THAT(Updater(settings_).check().error(), HasSubstr("only https"));
}

}  // namespace
}  // namespace bw
