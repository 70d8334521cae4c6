// The simulated camera's optics: what one pixel sees.
//
//   intensity = gain x shutter x light x ND transmission
//               x (1 + visibility(defocus) x cos(fringe phase)) + noise,
//
// in counts of the camera's full scale, clipped to the bit depth. The fringes
// are those of a slightly curved part under a tilted reference: straight
// fringes across the sensor with a gentle bow. Their visibility is the model's
// in-focus visibility times exp(-(defocus / depth of focus)^2), the defocus
// being how far the stage's Z axis stands from where the part is in focus; the
// noise is the sensor's read noise, Gaussian.
//
// Frames are rendered from two tables made once per geometry: the cosine of the
// fringe phase at every pixel, and Gaussian noise samples of which each frame
// takes a run starting at a random place. A frame then costs one multiply-add
// per pixel, which keeps the simulator far faster than any camera it stands for.
#ifndef VEXA_SIM_CAMERA_CAMERA_MODEL_HPP
#define VEXA_SIM_CAMERA_CAMERA_MODEL_HPP

#include <cstdint>
#include <random>
#include <vector>

#include "sim/world/world.hpp"

namespace vx::sim {

struct CameraModel {
    // Fraction of full scale per (gain x millisecond x light x transmission) for
    // the mean of the image.
    double sensitivity = 0.05;
    double visibility = 0.8;          // fringe visibility in focus, 0-1
    double depth_of_focus_mm = 0.02;  // defocus at which visibility falls to 1/e
    double fringe_period_px = 12.0;   // spacing of the tilt fringes
    double fringe_angle_rad = 0.35;
    double bow_waves = 3.0;           // phase of the bow at the corners, in waves
    double noise_counts = 1.0;        // read noise, standard deviation in counts
    std::uint32_t seed = 12345;
};

// What one frame is made of, from the world and the camera's settings.
struct Exposure {
    double mean_fraction = 0;   // of full scale, before clipping
    double visibility = 0;
};

Exposure exposure_of(const CameraModel &model, const WorldState &world, double gain, double shutter_ms);

// Renders frames of one geometry.
class FrameRenderer {
public:
    FrameRenderer(const CameraModel &model, std::int32_t width, std::int32_t height, std::int32_t aoi_x = 0,
                  std::int32_t aoi_y = 0);

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    bool matches(std::int32_t width, std::int32_t height, std::int32_t aoi_x, std::int32_t aoi_y) const
    {
        return width == width_ && height == height_ && aoi_x == aoi_x_ && aoi_y == aoi_y_;
    }

    // One frame of width x height pixels, bits deep, into out: one byte per pixel
    // for up to 8 bits, else two (the machine's order).
    void render(const Exposure &exposure, std::int32_t bits, void *out);

private:
    CameraModel model_;
    std::int32_t width_;
    std::int32_t height_;
    std::int32_t aoi_x_;
    std::int32_t aoi_y_;
    std::vector<float> cosines_;
    std::vector<float> noise_;
    std::mt19937 random_;
};

}  // namespace vx::sim

#endif
