// The IN GAIN search of the loudness target (see the header).
#include "audio/loudness_target.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/loudness.h"

namespace vol {

namespace {

constexpr double kSilentStepDb = 20.0;     // from a silent measurement: this much louder
constexpr double kFirstSlope = 1.0;        // LU per dB before two passes measured one
constexpr double kSlopeMin = 0.05;         // a compressing chain: less than 1:1, never flat
constexpr double kSlopeMax = 2.0;
constexpr double kStepMaxDb = 30.0;        // one secant step without a bracket at most
constexpr double kSameGainDb = 1e-4;       // a gain measured already: nothing new to learn
// Once two passes have shaped the model, its next step usually lands: a pass after one
// that missed by less than this writes the copy while it measures.
constexpr double kLikelyLastLu = 3.0;
// A block's energy rises with the gain at most this steeply (dB per dB: gates opening),
// and below the gains measured at least this steeply: there the chain compresses less.
constexpr double kBlockSlopeMax = 2.0;
constexpr double kBlockSlopeBelow = 0.5;
constexpr double kScanStepDb = 0.25;       // the model is searched in these steps, then halved
// Passes that keep landing on one side of the target: the step from the last one grows by
// these factors (three in a row, four or more), so that the next one crosses sooner.
constexpr double kSameSideGrowth2 = 1.5;
constexpr double kSameSideGrowth3 = 2.0;
constexpr double kBracketMargin = 0.05;     // a grown step stays this share inside a bracket
constexpr double kModelPrecisionDb = 0.001;

const double kSilent = -std::numeric_limits<double>::infinity();

}  // namespace

LoudnessSearch::LoudnessSearch(double target_lufs, double first_gain_db)
    : target_(target_lufs),
      next_(std::clamp(first_gain_db, kTargetGainMinDb, kTargetGainMaxDb)) {}

bool LoudnessSearch::Within(double lufs) const {
  return std::isfinite(lufs) && std::fabs(lufs - target_) <= kTargetToleranceLu;
}

bool LoudnessSearch::Reached() const { return have_best_ && Within(best_lufs_); }

double LoudnessSearch::FinalGain() const {
  if (Reached() || out_of_reach_ || !Bracketed()) return best_gain_;
  return next_;
}

bool LoudnessSearch::LikelyLast() const {
  if (points_.size() < 2 || done_) return false;
  const double l = points_.back().lufs;
  return std::isfinite(l) && std::fabs(l - target_) < kLikelyLastLu;
}

void LoudnessSearch::Measured(double lufs, const std::vector<double>& blocks) {
  if (done_) return;
  Point p{next_, lufs, {}};
  p.block_db.reserve(blocks.size());
  for (const double e : blocks) p.block_db.push_back(e > 0 ? 10.0 * std::log10(e) : kSilent);
  points_.push_back(std::move(p));
  const Point& q = points_.back();
  const int i = static_cast<int>(points_.size()) - 1;
  // the nearest result so far; without any loudness, the loudest gain tried
  const bool finite = std::isfinite(lufs);
  if (!have_best_ || (finite && (!std::isfinite(best_lufs_) ||
                                 std::fabs(lufs - target_) < std::fabs(best_lufs_ - target_))) ||
      (!finite && !std::isfinite(best_lufs_) && q.gain > best_gain_)) {
    best_gain_ = q.gain;
    best_lufs_ = lufs;
    have_best_ = true;
  }
  if (Within(lufs)) {
    done_ = true;
    return;
  }
  // the bracket: the highest gain below the target, the lowest above it
  if (!finite || lufs < target_) {
    if (low_ < 0 || q.gain > points_[static_cast<size_t>(low_)].gain) low_ = i;
  } else if (high_ < 0 || q.gain < points_[static_cast<size_t>(high_)].gain) {
    high_ = i;
  }
  double proposed = Propose();
  // passes on one side of the target in a row: a longer step
  int same_side = 0;
  for (size_t k = points_.size(); k-- > 0;) {
    const double l = points_[k].lufs;
    const bool below = !std::isfinite(l) || l < target_;
    if (below != (!finite || lufs < target_)) break;
    ++same_side;
  }
  if (same_side >= 3) {
    proposed = q.gain + (proposed - q.gain) * (same_side >= 4 ? kSameSideGrowth3 : kSameSideGrowth2);
    if (Bracketed()) {
      const double a = points_[static_cast<size_t>(low_)].gain, b = points_[static_cast<size_t>(high_)].gain;
      const double lo = std::min(a, b), hi = std::max(a, b), w = hi - lo;
      proposed = std::clamp(proposed, lo + kBracketMargin * w, hi - kBracketMargin * w);
    }
  }
  proposed = std::clamp(proposed, kTargetGainMinDb, kTargetGainMaxDb);
  const auto measured = [&](double g) {
    for (const Point& m : points_)
      if (std::fabs(m.gain - g) < kSameGainDb) return true;
    return false;
  };
  // the model pointing at a gain measured already: the plain steps instead
  if (measured(proposed)) proposed = std::clamp(ProposeSecant(), kTargetGainMinDb, kTargetGainMaxDb);
  if (measured(proposed)) {   // at a bound of IN GAIN: out of reach
    out_of_reach_ = true;
    done_ = true;
    return;
  }
  next_ = proposed;
  // the next pass is the last one: it writes the copy
  if (static_cast<int>(points_.size()) >= kTargetPasses - 1) done_ = true;
}

double LoudnessSearch::Propose() const {
  double g = 0;
  if (ProposeFromModel(&g)) return g;
  return ProposeSecant();
}

bool LoudnessSearch::Model(double g, double* lufs) const {
  const size_t blocks = points_.front().block_db.size();
  if (blocks == 0) return false;
  for (const Point& p : points_)
    if (p.block_db.size() != blocks) return false;
  // the (up to) three passes nearest in gain, each gain once
  std::vector<const Point*> near;
  for (const Point& p : points_) {
    bool same = false;
    for (const Point* n : near) same = same || std::fabs(n->gain - p.gain) < kSameGainDb;
    if (!same) near.push_back(&p);
  }
  std::sort(near.begin(), near.end(), [&](const Point* a, const Point* b) {
    return std::fabs(a->gain - g) < std::fabs(b->gain - g);
  });
  if (near.size() > 3) near.resize(3);
  std::vector<const Point*> byGain = near;
  std::sort(byGain.begin(), byGain.end(), [](const Point* a, const Point* b) { return a->gain < b->gain; });
  const Point& lowest = *byGain.front();
  const Point& highest = *byGain.back();

  std::vector<double> energies(blocks);
  for (size_t k = 0; k < blocks; ++k) {
    // the passes where this block has a level
    const Point* pts[3];
    int n = 0;
    for (const Point* p : near)
      if (std::isfinite(p->block_db[k])) pts[n++] = p;
    if (n == 0) {
      energies[k] = 0;   // silence stays silent
      continue;
    }
    double level;
    if (n == 1) {
      level = pts[0]->block_db[k] + (g - pts[0]->gain);
    } else if (n == 2) {
      const double slope = (pts[1]->block_db[k] - pts[0]->block_db[k]) / (pts[1]->gain - pts[0]->gain);
      level = pts[0]->block_db[k] + slope * (g - pts[0]->gain);
    } else {
      // the parabola through the three (Lagrange form)
      const double x0 = pts[0]->gain, x1 = pts[1]->gain, x2 = pts[2]->gain;
      const double y0 = pts[0]->block_db[k], y1 = pts[1]->block_db[k], y2 = pts[2]->block_db[k];
      level = y0 * (g - x1) * (g - x2) / ((x0 - x1) * (x0 - x2)) +
              y1 * (g - x0) * (g - x2) / ((x1 - x0) * (x1 - x2)) +
              y2 * (g - x0) * (g - x1) / ((x2 - x0) * (x2 - x1));
    }
    // the block rises with the gain, at most kBlockSlopeMax dB per dB, and below the
    // passes at least kBlockSlopeBelow; between two passes it stays between their levels
    const double dl = lowest.block_db[k], dh = highest.block_db[k];
    if (g >= highest.gain && std::isfinite(dh)) {
      level = std::clamp(level, dh, dh + kBlockSlopeMax * (g - highest.gain));
    } else if (g <= lowest.gain && std::isfinite(dl)) {
      level = std::clamp(level, dl - kBlockSlopeMax * (lowest.gain - g), dl - kBlockSlopeBelow * (lowest.gain - g));
    } else {
      const Point* below = byGain.front();
      const Point* above = nullptr;
      for (const Point* p : byGain) {
        if (p->gain <= g) below = p;
        if (!above && p->gain >= g) above = p;
      }
      const double a = below->block_db[k], b = above->block_db[k];
      if (std::isfinite(a) && std::isfinite(b)) level = std::clamp(level, std::min(a, b), std::max(a, b));
    }
    energies[k] = std::pow(10.0, level / 10.0);
  }
  *lufs = GatedLoudness(energies);
  return true;
}

// Where the model meets the target: scanned from the passes' side of the target towards
// it, inside the bracket when there is one, then narrowed by halving.
bool LoudnessSearch::ProposeFromModel(double* gain) const {
  double from, to;
  if (Bracketed()) {
    from = points_[static_cast<size_t>(low_)].gain;
    to = points_[static_cast<size_t>(high_)].gain;
  } else if (low_ >= 0) {
    from = points_[static_cast<size_t>(low_)].gain;
    to = kTargetGainMaxDb;
  } else {
    from = points_[static_cast<size_t>(high_)].gain;
    to = kTargetGainMinDb;
  }
  const double dir = to > from ? 1.0 : -1.0;
  const auto miss = [&](double g) {
    double l = 0;
    Model(g, &l);
    return std::isfinite(l) ? l - target_ : -1.0;   // silent: under the target
  };
  double l = 0;
  if (!Model(from, &l)) return false;
  const double at_from = miss(from);
  double g0 = from, f0 = at_from;
  for (double g1 = from + dir * kScanStepDb;; g1 += dir * kScanStepDb) {
    if (dir * (g1 - to) > 0) g1 = to;
    const double f1 = miss(g1);
    if ((f0 < 0) != (f1 < 0)) {
      double a = g0, b = g1, fa = f0;
      while (std::fabs(b - a) > kModelPrecisionDb) {
        const double m = 0.5 * (a + b);
        const double fm = miss(m);
        if ((fm < 0) == (fa < 0)) {
          a = m;
          fa = fm;
        } else {
          b = m;
        }
      }
      *gain = 0.5 * (a + b);
      return true;
    }
    if (g1 == to) {
      // no meeting in the range: its end, where the model comes nearest
      *gain = to;
      return std::fabs(f1) < std::fabs(at_from);
    }
    g0 = g1;
    f0 = f1;
  }
}

double LoudnessSearch::ProposeSecant() const {
  const Point& last = points_.back();
  // the slope through the last two measurements that have a loudness, if any
  double slope = 0;
  bool have_slope = false;
  for (size_t k = points_.size(); k-- > 1 && !have_slope;) {
    const Point& a = points_[k];
    if (!std::isfinite(a.lufs)) continue;
    for (size_t j = k; j-- > 0;) {
      const Point& b = points_[j];
      if (!std::isfinite(b.lufs) || std::fabs(a.gain - b.gain) < kSameGainDb) continue;
      slope = (a.lufs - b.lufs) / (a.gain - b.gain);
      have_slope = true;
      break;
    }
  }
  if (Bracketed()) {
    const Point& lo = points_[static_cast<size_t>(low_)];
    const Point& hi = points_[static_cast<size_t>(high_)];
    const double mid = 0.5 * (lo.gain + hi.gain);
    if (!std::isfinite(lo.lufs)) return mid;
    // the secant of the last two, where it stays inside the bracket; else the line
    // through the bracket's ends (regula falsi), kept off the ends; else its middle
    double g = mid;
    if (have_slope && slope > 0 && std::isfinite(last.lufs))
      g = last.gain + (target_ - last.lufs) / slope;
    const double lo_g = std::min(lo.gain, hi.gain), hi_g = std::max(lo.gain, hi.gain);
    const double width = hi_g - lo_g;
    const auto inside = [&](double x) { return x > lo_g + 0.02 * width && x < hi_g - 0.02 * width; };
    if (!inside(g)) {
      g = lo.gain + (target_ - lo.lufs) * (hi.gain - lo.gain) / (hi.lufs - lo.lufs);
      if (!inside(g)) g = mid;
    }
    return g;
  }
  // one side only: step towards the target
  if (!std::isfinite(last.lufs)) return last.gain + kSilentStepDb;
  const double s = have_slope ? std::clamp(slope, kSlopeMin, kSlopeMax) : kFirstSlope;
  const double step = std::clamp((target_ - last.lufs) / s, -kStepMaxDb, kStepMaxDb);
  return last.gain + step;
}

}  // namespace vol
