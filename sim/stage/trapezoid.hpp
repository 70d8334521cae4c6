// The simulated axes' motion profile, shared by every simulated controller.
#ifndef VEXA_SIM_STAGE_TRAPEZOID_HPP
#define VEXA_SIM_STAGE_TRAPEZOID_HPP

namespace vx::sim {

// Distance and speed travelled tau seconds into a trapezoid that starts at speed
// u0 towards a point d away, cruising at most at vmax, with acceleration a; done
// once the point is reached. A profile already too fast to stop in time
// decelerates at the rate that stops exactly there.
void trapezoid(double tau, double u0, double d, double vmax, double a, double &dist, double &speed,
               bool &done);

}  // namespace vx::sim

#endif
