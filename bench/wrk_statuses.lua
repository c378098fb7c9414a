-- wrk script for the service under load: requests turn over the 64 signs'
-- entries, the sign list and the page, and the answers are counted by
-- status; a 503 must carry Retry-After. Prints one line per status, the 503s
-- without Retry-After, the socket errors and the latency percentiles.
local threads = {}

function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  counts = {}
  missing_retry = 0
  paths = {}
  for i = 1, 64 do
    paths[#paths + 1] = string.format("/api/v1/signs/sign-%02d", i)
  end
  paths[#paths + 1] = "/api/v1/signs"
  paths[#paths + 1] = "/"
  n = 0
end

function request()
  n = n + 1
  return wrk.format("GET", paths[(n % #paths) + 1])
end

function response(status, headers, body)
  counts[status] = (counts[status] or 0) + 1
  if status == 503 and headers["Retry-After"] == nil then
    missing_retry = missing_retry + 1
  end
end

function done(summary, latency, requests)
  local total, missing = {}, 0
  for _, t in ipairs(threads) do
    for status, count in pairs(t:get("counts")) do
      total[status] = (total[status] or 0) + count
    end
    missing = missing + t:get("missing_retry")
  end
  for status, count in pairs(total) do
    io.write(string.format("status %d: %d\n", status, count))
  end
  io.write(string.format("503 without Retry-After: %d\n", missing))
  local e = summary.errors
  io.write(string.format("socket errors: connect %d, read %d, write %d, timeout %d, status>399 %d\n",
                         e.connect, e.read, e.write, e.timeout, e.status))
  io.write(string.format("requests %d in %.1f s (%.0f/s); latency p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
                         summary.requests, summary.duration / 1e6, summary.requests / (summary.duration / 1e6),
                         latency:percentile(50) / 1000, latency:percentile(99) / 1000, latency.max / 1000))
end
