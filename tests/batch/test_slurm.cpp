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
// The cluster's output and batch folder: a space and a '%' in its name, which
// the job script must keep (sbatch reads '%' in --output as a pattern).
const std::string kClusterOut = "slurm out 5%";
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

// The job id from what --slurm printed.
std::string submittedJob(const fixtures::ProcessResult& submitted) {
    const std::string marker = "submitted job ";
    const std::size_t at = submitted.out.find(marker);
    if (at == std::string::npos) return "";
    return submitted.out.substr(at + marker.size(), submitted.out.find(';', at) - at - marker.size());
}

bool arrayRunning(const std::string& job) {
    const fixtures::ProcessResult r = fixtures::runProcess("/usr/bin/squeue", {"squeue", "-h", "-j", job});
    return r.status == 0 && !r.out.empty();
}

// Waits for the array to end; false (with a test failure) when it never does.
bool waitForArray(const std::string& job, const LocalCluster& cluster) {
    const auto start = std::chrono::steady_clock::now();
    while (arrayRunning(job)) {
        if (std::chrono::steady_clock::now() - start > kArrayLimit) {
            ADD_FAILURE() << "the array never ended: " << cluster.log("slurmctld.log");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

// A task cancelled while its video runs: that video is "cancelled", the
// ones its array never started "not run" (never started).
void checkACancelledTask(const LocalCluster& cluster, const std::string& folder) {
    fs::create_directories(folder);
    struct Folder {
        std::string path;
        std::string file(const std::string& name) const { return path + "/" + name; }
    } dir{folder};
    const std::string standIn = batchruns::writeStandIn(dir);
    fixtures::writeFile(dir.file("hang"), "");
    // One task at a time: the quick video, then the one that hangs, then one
    // that never starts.
    std::vector<std::string> submit = {"--slurm", "--shotscene", standIn, "--tasks-at-once", "1",
                                       "--batch-dir", dir.file("run")};
    for (const char* name : {"1quick.avi", "2hang.avi", "3.avi"}) {
        batchruns::placeClip(dir.file(name));
        submit.push_back(dir.file(name));
    }
    const fixtures::ProcessResult submitted = batchruns::batch(submit);
    ASSERT_EQ(submitted.status, 0) << submitted.err;
    const std::string job = submittedJob(submitted);
    ASSERT_FALSE(job.empty()) << submitted.out;
    const auto start = std::chrono::steady_clock::now();
    while (fixtures::readFile(dir.file("runs.log")).find("2hang.avi") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now() - start, kArrayLimit) << cluster.log("slurmd.log");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    fixtures::runProcess("/usr/bin/scancel", {"scancel", job});
    ASSERT_TRUE(waitForArray(job, cluster));
    const fixtures::ProcessResult collected = batchruns::batch({"--collect", "--batch-dir", dir.file("run")});
    EXPECT_EQ(collected.status, 1) << collected.err;
    const auto rows = batchruns::summaryRows(dir.file("run"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.at(dir.file("1quick.avi")).at("status"), "ok");
    EXPECT_EQ(rows.at(dir.file("2hang.avi")).at("status"), "cancelled") << rows.at(dir.file("2hang.avi"));
    EXPECT_EQ(rows.at(dir.file("3.avi")).at("status"), "not run");
    EXPECT_EQ(rows.at(dir.file("3.avi")).at("message"), "never started");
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
    for (const std::string& folder : {kClusterOut, std::string("local-out")}) fs::create_directories(dir.file(folder));
    // Two videos per task, at most three tasks at once, one core each; the
    // last task has one video.
    std::vector<std::string> submit = {"--slurm", "--chunk", "2", "--tasks-at-once", "3", "--cpus-per-task",
                                       "1", "-o", dir.file(kClusterOut), "--mirror", "--csv"};
    submit.insert(submit.end(), videos.begin(), videos.end());
    const fixtures::ProcessResult submitted = batchruns::batch(submit);
    ASSERT_EQ(submitted.status, 0) << submitted.out << submitted.err;
    const std::string script = fixtures::readFile(dir.file(kClusterOut + "/slurm/batch.sbatch"));
    EXPECT_NE(script.find("#SBATCH --array=0-4%3\n"), std::string::npos) << script;
    EXPECT_NE(script.find("#SBATCH --cpus-per-task=1\n"), std::string::npos) << script;
    const std::string job = submittedJob(submitted);
    ASSERT_FALSE(job.empty()) << submitted.out;
    ASSERT_TRUE(waitForArray(job, cluster));
    const fixtures::ProcessResult collected =
        batchruns::batch({"--collect", "--batch-dir", dir.file(kClusterOut)});
    EXPECT_EQ(collected.status, 0) << collected.err << cluster.log("slurmd.log");
    // Each task logged its own videos, in a log of its job and attempt.
    EXPECT_NE(fixtures::readFile(dir.file(kClusterOut + "/slurm/logs/task-4.job-" + job + ".attempt-0.log")).find("take8.avi"),
              std::string::npos);

    std::vector<std::string> local = {"-o", dir.file("local-out"), "--mirror", "--csv"};
    local.insert(local.end(), videos.begin(), videos.end());
    const fixtures::ProcessResult here = batchruns::batch(local);
    ASSERT_EQ(here.status, 0) << here.err;

    const auto onCluster = batchruns::summaryRows(dir.file(kClusterOut));
    const auto onMachine = batchruns::summaryRows(dir.file("local-out"));
    ASSERT_EQ(onCluster.size(), videos.size());
    ASSERT_EQ(onMachine.size(), videos.size());
    for (const std::string& video : videos) {
        auto a = onCluster.at(video), b = onMachine.at(video);
        EXPECT_EQ(a.at("status"), "ok") << video << ": " << a.at("message");
        a.erase("seconds");
        b.erase("seconds");
        // The same files, in the two output folders.
        EXPECT_EQ(a.at("outputs").size(), b.at("outputs").size()) << video;
        a.erase("outputs");
        b.erase("outputs");
        EXPECT_EQ(a, b) << video;
        const std::string relative = fs::path(video).replace_extension().relative_path().string();
        for (const char* suffix : {"_shots.txt", "_scenes.txt", "_shots.csv"})
            EXPECT_EQ(fixtures::readFile(dir.file(kClusterOut + "/" + relative + suffix)),
                      fixtures::readFile(dir.file("local-out/" + relative + suffix)))
                << video << suffix;
    }

    // Submitted again: every video is complete, each task says so in a log
    // of the new job, and the first job's logs stay.
    const fixtures::ProcessResult again = batchruns::batch(submit);
    ASSERT_EQ(again.status, 0) << again.err;
    const std::string second = submittedJob(again);
    ASSERT_FALSE(second.empty()) << again.out;
    ASSERT_NE(second, job);
    ASSERT_TRUE(waitForArray(second, cluster));
    const std::string logs = dir.file(kClusterOut + "/slurm/logs/");
    EXPECT_NE(fixtures::readFile(logs + "task-4.job-" + second + ".attempt-0.log").find("skipped"), std::string::npos);
    EXPECT_NE(fixtures::readFile(logs + "task-4.job-" + job + ".attempt-0.log").find("ok"), std::string::npos);
    EXPECT_EQ(batchruns::batch({"--collect", "--batch-dir", dir.file(kClusterOut)}).status, 0);
    checkACancelledTask(cluster, dir.file("cancelled"));
}

}  // namespace