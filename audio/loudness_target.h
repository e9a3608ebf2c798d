// The search for a loudness target: the IN GAIN (dB) that brings a result's integrated
// loudness within a tolerance of the target, IN GAIN being the one value it changes (the
// limiter threshold stays the setup's; a true-peak ceiling holds the peaks). Each pass
// runs the chain at Gain() and reports the loudness it measured, best with the energies of
// its gating blocks; the search answers the next gain from the measurements so far, until
// a pass lies within the tolerance, the bounds of IN GAIN leave the target out of reach,
// or the measurements run out; FinalGain() is then the gain to write the copy with. Pure
// arithmetic: no files, no chain.
//
// The integrated loudness of a compressed result is not monotonic in IN GAIN: more gain
// lifts the soft stretches more than the loud ones, more blocks pass the relative gate,
// and the gated mean can fall. Each block's energy, though, rises steadily with the gain.
// So the search models every gating block, its energy in dB as a curve through the
// passes nearest in gain (a line through two, a parabola through three, kept rising and
// no steeper than 2 dB per dB), and gates the modelled blocks as the measurement does;
// the next gain is where the model meets the target, inside the bracket of a pass below
// and one above the target once there is one. Without blocks it takes secant steps.
#pragma once
#include <vector>

namespace vol {

constexpr double kTargetToleranceLu = 0.1;    // a result this close to the target reached it
constexpr double kTargetGainMinDb = -40.0;    // IN GAIN bounds of the search
constexpr double kTargetGainMaxDb = 40.0;
constexpr int kTargetPasses = 6;              // passes at most, the one that writes included

class LoudnessSearch {
 public:
  // first_gain_db: IN GAIN of the first pass (the setup's), kept inside the bounds.
  LoudnessSearch(double target_lufs, double first_gain_db);

  // IN GAIN of the next measuring pass (dB); meaningful while !Done().
  double Gain() const { return next_; }
  // The integrated loudness of the pass at Gain() (-infinity: silent, below the gate) and
  // the energies of its gating blocks (audio/loudness.h BlockEnergies; an album's files
  // one after another), or none.
  void Measured(double lufs, const std::vector<double>& blocks = {});
  // True when no further measuring pass is wanted: a pass reached the target, the bounds
  // leave it out of reach, or the next pass is the last one (it writes the copy).
  bool Done() const { return done_; }
  // Once done: the gain the copy is written with: the pass that reached the target, the
  // nearest one when it is out of reach, else the search's last step (inside a bracket)
  // or the nearest pass.
  double FinalGain() const;
  // A measured pass lies within the tolerance.
  bool Reached() const;
  bool OutOfReach() const { return out_of_reach_; }
  // The measurement nearest to the target.
  double BestGain() const { return best_gain_; }
  double BestLufs() const { return best_lufs_; }
  int Measurements() const { return static_cast<int>(points_.size()); }
  // The next pass will probably be the last (two passes have shaped the model, the last
  // one missed by less than 3 LU): worth writing the copy while measuring it, and keeping
  // it if it reaches the target.
  bool LikelyLast() const;
  // Whether a loudness lies within the tolerance of the target.
  bool Within(double lufs) const;

 private:
  struct Point {
    double gain, lufs;
    std::vector<double> block_db;   // 10 log10 of each block's energy (-inf: silent)
  };
  double Propose() const;
  double ProposeSecant() const;
  // The model's integrated loudness at gain g; false without a usable model.
  bool Model(double g, double* lufs) const;
  bool ProposeFromModel(double* gain) const;
  bool Bracketed() const { return low_ >= 0 && high_ >= 0; }

  double target_;
  double next_;
  bool done_ = false;
  bool out_of_reach_ = false;
  std::vector<Point> points_;
  double best_gain_ = 0, best_lufs_ = 0;
  bool have_best_ = false;
  int low_ = -1, high_ = -1;   // points below and above the target nearest to it in gain
};

}  // namespace vol
