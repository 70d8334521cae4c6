/*
 * Gives the distance covered and the speed at time tau into a stop-at-the-end move of length d
 * that starts at speed u0; every input comes with each call and nothing is kept between calls, so
 * any tau can be asked for.
 */
#include "sim/stage/trapezoid.hpp"

#include <algorithm>
#include <cmath>

namespace vx::sim {

void trapezoid(double tau, double u0, double d, double vmax, double a, double &dist, double &speed,
               bool &done)
{
    done = false;
    if (d <= 0 || a <= 0) {
        dist = d > 0 ? d : 0;
        speed = 0;
        done = true;
        return;
    }
    // Peak of an accelerate-then-stop triangle, from (vp²−u0²)/2a + vp²/2a = d; e.g. a=1000,
    // d=100, u0=0 gives about 316, which a vmax of 200 caps, leaving phases of 0.2 s, 0.3 s and
    // 0.2 s.
    double vp = std::sqrt(a * d + u0 * u0 / 2);
    if (u0 >= vp) {
        // Only deceleration is left: the rate that stops exactly at the end.
        const double ad = u0 * u0 / (2 * d);
        const double t_end = u0 / ad;
        if (tau >= t_end) {
            dist = d;
            speed = 0;
            done = true;
            return;
        }
        dist = u0 * tau - ad * tau * tau / 2;
        speed = u0 - ad * tau;
        return;
    }
    vp = std::min(vp, vmax);
    const double t1 = std::max(0.0, (vp - u0) / a);
    const double d1 = std::max(0.0, (vp * vp - u0 * u0) / (2 * a));
    const double d3 = vp * vp / (2 * a);
    const double d2 = std::max(0.0, d - d1 - d3);
    const double t2 = d2 / vp;
    const double t3 = vp / a;
    if (tau < t1) {
        dist = u0 * tau + a * tau * tau / 2;
        speed = u0 + a * tau;
    } else if (tau < t1 + t2) {
        dist = d1 + vp * (tau - t1);
        speed = vp;
    } else if (tau < t1 + t2 + t3) {
        const double s = tau - t1 - t2;
        dist = d1 + d2 + vp * s - a * s * s / 2;
        speed = vp - a * s;
    } else {
        dist = d;
        speed = 0;
        done = true;
    }
    dist = std::min(dist, d);
}


}  // namespace vx::sim
