// Liquid Vinyl's two programs, in the OpenGL ES 3.0 shading language.

export const LIQUID_VERTEX = `#version 300 es
in vec2 p;
out vec2 uv;
void main() {
  uv = p * 0.5 + 0.5;
  gl_Position = vec4(p, 0.0, 1.0);
}
`;

// smoothstep() is undefined when edge0 >= edge1, and the pool and the tendril fall from a
// higher edge to a lower one: ramp() is the same curve, defined both ways.
export const LIQUID_FRAGMENT = `#version 300 es
precision highp float;
in vec2 uv;
out vec4 outColour;
uniform vec2 resolution;
uniform float time;
uniform float bass;
uniform float mids;
uniform float air;
uniform float blend;
uniform float hit;

float ramp(float e0, float e1, float x) {
  float s = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return s * s * (3.0 - 2.0 * s);
}

float hash(vec2 v) {
  return fract(sin(dot(v, vec2(127.1, 311.7))) * 43758.5453);
}

float noise(vec2 v) {
  vec2 i = floor(v);
  vec2 f = fract(v);
  vec2 u = f * f * (3.0 - 2.0 * f);
  float a = hash(i);
  float b = hash(i + vec2(1.0, 0.0));
  float c = hash(i + vec2(0.0, 1.0));
  float d = hash(i + vec2(1.0, 1.0));
  return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

float fbm(vec2 v) {
  float sum = 0.0;
  float a = 0.5;
  for (int octave = 0; octave < 5; octave++) {
    sum += a * noise(v);
    a *= 0.5;
    v = vec2(1.7 * v.x + 1.2 * v.y, -1.2 * v.x + 1.7 * v.y) + 0.17;
  }
  return sum;
}

void main() {
  vec2 q = (uv - 0.5) * vec2(resolution.x / resolution.y, 1.0) + vec2(0.13, 0.08);
  float t = 0.15 * time;
  float noiseA = fbm(2.2 * q + vec2(t, -0.72 * t));
  float noiseB = fbm(4.1 * q + vec2(-0.9 * t, 1.12 * t) + 1.7 * noiseA);
  vec2 current = vec2(sin(3.0 * q.y + 0.28 * time), cos(2.6 * q.x - 0.24 * time)) * (0.025 + 0.09 * mids);
  vec2 warp = vec2(noiseA - 0.5, noiseB - 0.5) * (0.2 + 0.3 * mids + 0.18 * bass);
  vec2 w = q + warp + current;
  float r = length(w);
  float angle = atan(w.y, w.x);
  float grooves = ramp(0.72, 1.0, sin(145.0 * r - time * (1.8 + 4.0 * bass) + 9.0 * noiseB)) * (0.24 + 1.15 * bass);
  float pressure = exp(-2.1 * r) * (1.0 + 0.8 * bass) + hit * exp(-45.0 * abs(r - 0.28));
  float marble = fbm(3.5 * w + noiseB + vec2(0.2 * sin(3.0 * angle), 0.035 * time));
  vec3 A = vec3(0.16, 0.62, 0.62);
  vec3 B = vec3(0.80, 0.32, 0.50);
  vec3 gold = vec3(0.90, 0.62, 0.34);
  vec3 pigment = mix(A, B, ramp(0.28, 0.72, marble + blend - 0.5));
  pigment = mix(pigment, gold, max(0.0, blend - 0.72) * 0.8);
  float sheen = pow(max(0.0, sin(10.0 * noiseA + 7.0 * noiseB + 2.0 * angle)), 8.0) * (0.08 + 0.42 * air);
  float pool = ramp(0.9, 0.18, r + 0.12 * noiseB);
  vec3 colour = pigment * (0.12 + pool * (0.55 + 0.42 * pressure));
  colour += pigment * grooves * pool + vec3(0.75, 0.9, 1.0) * sheen * pool;
  float tendril = exp(-34.0 * abs(w.y + 0.34 * w.x + 0.04)) * ramp(0.75, 0.05, abs(w.x - 0.35)) * ramp(0.05, 0.55, w.x);
  colour += mix(A, B, blend) * tendril * (0.18 + 0.6 * bass);
  colour *= 1.0 - ramp(0.58, 1.05, r);
  colour += vec3(0.005, 0.003, 0.012);
  outColour = vec4(colour, 1.0);
}
`;
