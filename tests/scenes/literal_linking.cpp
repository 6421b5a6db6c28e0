/*
 * Finds, over repeated random trials, where groups of similar shots begin, and counts for each
 * shot the trials that started a group there. A trial links shots that look alike and lie close
 * enough in time, then starts a group at each boundary no link spans. One LinkingRun carries the
 * state: measured distances survive from trial to trial, while blocked pairs, links and group
 * starts are rebuilt. startRun has to come first, and linkShots before findGroupStarts, which
 * reads its links.
 */
#include "literal_linking.hpp"

#include <cmath>

#include "scenes/keyframe_distance.hpp"
#include "scenes/trial_random.hpp"

namespace literal {
namespace {

// Frames strictly between shot j and the later shot i: an end at 10 and a start at 11 give 0.
float gap(const scenes::ShotTable& table, int i, int j) {
    return table[i].first - table[j].last - 1;
}

}  // namespace

LinkingRun startRun(const scenes::ShotTable& table) {
    LinkingRun run;
    const int n = static_cast<int>(table.size());
    run.n = n;
    run.distanceCache.assign(n, std::vector<float>(n, 0.0f));
    run.blockedPairs.assign(n, std::vector<int>(n, 0));
    run.linkMatrix.assign(n, std::vector<int>(n, 0));
    for (int i = 0; i < n; ++i) run.distanceCache[i][i] = 1.0f;
    for (int i = 1; i < n; ++i) {
        for (int j = 0; j < i; ++j) {
            // The cache entry doubles as a mark: 0 means not measured yet, 1 rules the pair out in
            // every trial. A gap of 4299 gives 0, 4300 gives 1.
            const float value = gap(table, i, j) < 4300.0 ? 0.0f : 1.0f;
            run.distanceCache[i][j] = value;
            run.distanceCache[j][i] = value;
        }
    }
    return run;
}

float keyframeDistance(LinkingRun& run, const keyframes::KeyframeHistograms& histograms, int a,
                       int b) {
    float best = 10000.0f;
    for (int s = 0; s < 3; ++s) {
        const keyframes::KeyframeHsv& p = scenes::keyframeHistogram(histograms, 3 * a + s);
        for (int t = 0; t < 3; ++t) {
            const keyframes::KeyframeHsv& q = scenes::keyframeHistogram(histograms, 3 * b + t);
            float sum = 0.0f;
            for (int k = 0; k < 144; ++k) {
                const double d = static_cast<double>(p[k]) - static_cast<double>(q[k]);
                // The difference is squared in double, but the sum is rounded to float at each
                // bin, so the order of bins can affect the last bits.
                sum += d * d;
            }
            const float d = std::sqrt(sum);
            if (best > d) best = d;
        }
    }
    run.distanceCache[a][b] = best;
    run.distanceCache[b][a] = best;
    return best;
}

int linkShots(LinkingRun& run, const keyframes::KeyframeHistograms& histograms,
              const scenes::ShotTable& table, int window, double threshold) {
    const int n = run.n;
    Matrix<int>& blocked = run.blockedPairs;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) blocked[i][j] = run.distanceCache[i][j] == 1.0f ? 1 : 0;
    for (int i = 1; i < n; ++i) {
        for (int j = 0; j < i; ++j) {
            if (blocked[i][j] == 0) {
                if (gap(table, i, j) > window) blocked[i][j] = 1;
                // The linking loop reads blocked[a][b] with a < b, the half that gets the window
                // limit only through this mirroring.
                blocked[j][i] = blocked[i][j];
            }
        }
    }
    run.links.clear();
    // Widest pairs go first because a link blocks every pair inside its span: linking 0 and 3
    // leaves 1 and 2 unmeasured. Pairs reaching outside the span stay open, so links may overlap.
    for (int d = n - 1; d >= 1; --d) {
        for (int a = 0; a <= n - 1 - d; ++a) {
            const int b = a + d;
            if (blocked[a][b] != 0) continue;
            float dist = run.distanceCache[a][b];
            if (dist == 0.0f) dist = keyframeDistance(run, histograms, a, b);
            if (dist < threshold) {
                run.links.push_back({a, b});
                for (int r = a; r <= b; ++r)
                    for (int c = a; c <= b; ++c) blocked[r][c] = 1;
            }
        }
    }
    return static_cast<int>(run.links.size());
}

int findGroupStarts(LinkingRun& run) {
    const int n = run.n;
    Matrix<int>& m = run.linkMatrix;
    for (auto& row : m) std::fill(row.begin(), row.end(), 0);
    for (const ShotLink& link : run.links) {
        m[link.a][link.b] = 1;
        m[link.b][link.a] = 1;
    }
    for (int i = 0; i < n; ++i) m[i][i] = 1;

    std::vector<int> low(n, n);
    std::vector<int> reach(n, 0);
    int running = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (m[i][j] == 1) {
                if (j < low[i]) low[i] = j;
                if (j > running) running = j;
            }
        }
        reach[i] = running;
    }
    run.groupStarts.clear();
    // Shot i + 1 starts a group when no shot up to i links beyond i and its own earliest link is
    // itself. With 4 shots and the link 0-2, reach is 2, 2, 2, 3 and low is 0, 1, 0, 3, so only 3
    // is a start. Shot 0 is never listed.
    for (int i = 0; i <= n - 2; ++i)
        if (reach[i] == i && low[i + 1] == i + 1) run.groupStarts.push_back(i + 1);
    return static_cast<int>(run.groupStarts.size());
}

void runTrial(LinkingRun& run, const keyframes::KeyframeHistograms& histograms,
              const scenes::ShotTable& table, int window, double threshold) {
    linkShots(run, histograms, table, window, threshold);
    findGroupStarts(run);
}

std::vector<int> countGroupStartVotes(const scenes::ShotTable& table,
                                      const keyframes::KeyframeHistograms& histograms,
                                      int trials) {
    LinkingRun run = startRun(table);
    std::vector<int> votes(run.n, 0);
    scenes::TrialRandom random;
    for (int trial = 0; trial < trials; ++trial) {
        const int r1 = random.next();
        const int r2 = random.next();
        // The factor is 1/32768 and the two minus signs cancel: a draw of 16384 gives 700 + 2150 =
        // 2850. The window takes the first draw and the threshold the second; swapping them would
        // change the votes.
        const int window = 700 - static_cast<int>(r1 * 3.0517578125e-05 * -4300.0);
        const double threshold = r2 / 32767.0 * 0.75;
        runTrial(run, histograms, table, window, threshold);
        for (int s : run.groupStarts) ++votes[s];
    }
    return votes;
}

}  // namespace literal
