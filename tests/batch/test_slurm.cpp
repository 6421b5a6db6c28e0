// A job array on a real one-node Slurm cluster that the test starts on
// localhost, against a batch of the same videos on this machine.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "batch_runs.hpp"

namespace {

namespace fs = std::filesystem;

const std::string kClusterScript = std::string(BATCH_TEST_DIR) + "/local_slurm.sh";
constexpr int kSkipStatus = 77;
constexpr int kVideos = 9;
// How long the array may take before the test gives up on the cluster
// (a bound against a stuck cluster, not a measure of speed).
constexpr auto kArrayLimit = std::chrono::minutes(8);

// A TCP port free now on localhost.
int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// The cluster, up for the object's life.
class LocalCluster {
public:
    explicit LocalCluster(const std::string& dir) : dir_(dir) {
        const int controller = freePort();
        int node = freePort();
        while (node == controller) node = freePort();
        start_ = fixtures::runProcess("/bin/sh", {"/bin/sh", kClusterScript, "start", dir_,
                                                  std::to_string(controller), std::to_string(node)});
        setenv("SLURM_CONF", (dir_ + "/slurm.conf").c_str(), 1);
    }
    ~LocalCluster() {
        fixtures::runProcess("/bin/sh", {"/bin/sh", kClusterScript, "stop", dir_});
        unsetenv("SLURM_CONF");
    }
    LocalCluster(const LocalCluster&) = delete;
    LocalCluster& operator=(const LocalCluster&) = delete;

    bool up() const { return start_.status == 0; }
    bool cannotRun() const { return start_.status == kSkipStatus; }
    std::string why() const { return start_.err; }
    std::string log(const std::string& name) const { return fixtures::readFile(dir_ + "/log/" + name); }

private:
    std::string dir_;
    fixtures::ProcessResult start_;
};

bool arrayRunning(const std::string& job) {
    const fixtures::ProcessResult r = fixtures::runProcess("/usr/bin/squeue", {"squeue", "-h", "-j", job});
    return r.status == 0 && !r.out.empty();
}

TEST(Slurm, AJobArrayGivesTheSummaryOfALocalBatch) {
    fixtures::TempDir dir;
    LocalCluster cluster(dir.file("cluster"));
    if (cluster.cannotRun()) GTEST_SKIP() << "no Slurm cluster here: " << cluster.why();
    ASSERT_TRUE(cluster.up()) << cluster.why();

    std::vector<std::string> videos;
    for (int i = 0; i < kVideos; ++i) {
        const std::string video = dir.file("archive/" + std::to_string(i % 3) + "/take" + std::to_string(i) + ".avi");
        batchruns::placeClip(video);
        videos.push_back(video);
    }
    for (const char* folder : {"slurm-out", "local-out"}) fs::create_directories(dir.file(folder));
    // Two videos per task, at most three tasks at once, one core each; the
    // last task has one video.
    std::vector<std::string> submit = {"--slurm", "--chunk", "2", "--tasks-at-once", "3", "--cpus-per-task",
                                       "1", "-o", dir.file("slurm-out"), "--mirror", "--csv"};
    submit.insert(submit.end(), videos.begin(), videos.end());
    const fixtures::ProcessResult submitted = batchruns::batch(submit);
    ASSERT_EQ(submitted.status, 0) << submitted.out << submitted.err;
    const std::string script = fixtures::readFile(dir.file("slurm-out/slurm/batch.sbatch"));
    EXPECT_NE(script.find("#SBATCH --array=0-4%3\n"), std::string::npos) << script;
    EXPECT_NE(script.find("#SBATCH --cpus-per-task=1\n"), std::string::npos) << script;
    const std::string marker = "submitted job ";
    const std::size_t at = submitted.out.find(marker);
    ASSERT_NE(at, std::string::npos) << submitted.out;
    const std::string job = submitted.out.substr(at + marker.size(),
                                                 submitted.out.find(';', at) - at - marker.size());

    const auto start = std::chrono::steady_clock::now();
    while (arrayRunning(job)) {
        ASSERT_LT(std::chrono::steady_clock::now() - start, kArrayLimit)
            << "the array never ended: " << cluster.log("slurmctld.log");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const fixtures::ProcessResult collected =
        batchruns::batch({"--collect", "--batch-dir", dir.file("slurm-out")});
    EXPECT_EQ(collected.status, 0) << collected.err << cluster.log("slurmd.log");
    // Each task logged its own videos, in a log of its job and attempt.
    EXPECT_NE(fixtures::readFile(dir.file("slurm-out/slurm/logs/task-4.job-" + job + ".attempt-0.log")).find("take8.avi"),
              std::string::npos);

    std::vector<std::string> local = {"-o", dir.file("local-out"), "--mirror", "--csv"};
    local.insert(local.end(), videos.begin(), videos.end());
    const fixtures::ProcessResult here = batchruns::batch(local);
    ASSERT_EQ(here.status, 0) << here.err;

    const auto onCluster = batchruns::summaryRows(dir.file("slurm-out"));
    const auto onMachine = batchruns::summaryRows(dir.file("local-out"));
    ASSERT_EQ(onCluster.size(), videos.size());
    ASSERT_EQ(onMachine.size(), videos.size());
    for (const std::string& video : videos) {
        auto a = onCluster.at(video), b = onMachine.at(video);
        EXPECT_EQ(a.at("status"), "ok") << video << ": " << a.at("message");
        a.erase("seconds");
        b.erase("seconds");
        EXPECT_EQ(a, b) << video;
        const std::string relative = fs::path(video).replace_extension().relative_path().string();
        for (const char* suffix : {"_shots.txt", "_scenes.txt", "_shots.csv"})
            EXPECT_EQ(fixtures::readFile(dir.file("slurm-out/" + relative + suffix)),
                      fixtures::readFile(dir.file("local-out/" + relative + suffix)))
                << video << suffix;
    }
}

}  // namespace
