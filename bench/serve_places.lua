-- wrk script for bench/serve_wrk.sh: every request asks the location of a new
-- place of the demo model (48.9..49.5 N, 16.22..16.98 E) on 2024-07-15, so no
-- answer can come from a cache. Places follow an additive recurrence with
-- irrational steps: spread over the grid, none twice. Each wrk thread starts at
-- its own offset. At the end one line with the figures for the shell script.

local threads = {}

function setup(thread)
  thread:set("first", #threads * 100000000)
  table.insert(threads, thread)
end

function init(args)
  counter = first
end

function request()
  counter = counter + 1
  -- fractional parts of n / golden ratio and n / plastic number
  local lat = 48.9 + 0.6 * ((counter * 0.6180339887498949) % 1)
  local lon = 16.22 + 0.76 * ((counter * 0.7548776662466927) % 1)
  return wrk.format("GET", string.format(
    "/v1/models/demo/location?lat=%.6f&lon=%.6f&date=2024-07-15", lat, lon))
end

function done(summary, latency, requests)
  local e = summary.errors
  io.write(string.format(
    "serve_places: requests=%d seconds=%.3f p50_us=%d p99_us=%d max_us=%d " ..
    "connect_errors=%d read_errors=%d write_errors=%d timeouts=%d not_2xx=%d\n",
    summary.requests, summary.duration / 1e6, latency:percentile(50),
    latency:percentile(99), latency.max, e.connect, e.read, e.write, e.timeout, e.status))
end
