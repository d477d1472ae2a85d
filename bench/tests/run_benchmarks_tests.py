"""The benchmark runner against stand-in benchmark programs: small scripts
that list their benchmarks and write Google Benchmark's JSON as the real
programs do, and fail as real programs can (an error before any figure, a
crash part-way, too few runs)."""
import importlib.machinery
import io
import os
import stat
import sys
import tempfile
import textwrap
import types
import unittest
from contextlib import redirect_stdout

HERE = os.path.dirname(os.path.abspath(__file__))
loader = importlib.machinery.SourceFileLoader("run_benchmarks", os.path.join(HERE, "..", "run-benchmarks"))
runner = types.ModuleType("run_benchmarks")
loader.exec_module(runner)

# A stand-in program: BENCHMARKS maps each benchmark's listed name to what
# its repetitions report (a dict of fields, or "crash" to die of SIGSEGV
# when it comes to run). It honours --benchmark_filter and
# --benchmark_repetitions as Google Benchmark does.
PROGRAM = textwrap.dedent("""\
    #!%s
    import json, os, re, signal, sys
    BENCHMARKS = %r
    args = dict(a[2:].split("=", 1) for a in sys.argv[1:] if "=" in a)
    names = [n for n in BENCHMARKS if re.search(args.get("benchmark_filter", ""), n)]
    if args.get("benchmark_list_tests") == "true":
        print("\\n".join(names))
        sys.exit(0)
    runs = []
    for family, name in enumerate(names):
        if BENCHMARKS[name] == "crash":
            os.kill(os.getpid(), signal.SIGSEGV)
        for repetition in range(int(args["benchmark_repetitions"])):
            run = {"name": name, "run_name": name, "run_type": "iteration", "repetition_index": repetition,
                   "family_index": family, "per_family_instance_index": 0, "time_unit": "ms",
                   "real_time": 10.0, "cpu_time": 10.0}
            run.update(BENCHMARKS[name])
            runs.append(run)
    with open(args["benchmark_out"], "w") as f:
        json.dump({"benchmarks": runs}, f)
    """)


class RunnerTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="montrelle-runner-")
        self.build = self.folder.name
        self.out = os.path.join(self.build, "out")
        os.makedirs(self.out)

    def tearDown(self):
        self.folder.cleanup()

    def program(self, name, benchmarks):
        folder = os.path.join(self.build, "bench", "x")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(PROGRAM % (sys.executable, benchmarks))
        os.chmod(path, os.stat(path).st_mode | stat.S_IEXEC)
        return path

    def table(self, programs, repetitions="5"):
        with redirect_stdout(io.StringIO()):
            out, failures = runner.run_all(programs, self.out, repetitions, None)
        lines = runner.table(out.rows, out.order, failures).splitlines()[2:]
        return {line.split("  ")[0]: line for line in lines}

    def test_rows_that_could_not_run_show_why(self):
        rows = self.table([self.program("bench_a", {
            # A counter-form benchmark stopped before its counters: no
            # photos to work on.
            "export/page/iterations:1/manual_time": {"error_occurred": True,
                                                     "error_message": "the photo script was not found"},
            "json/read/ours": {"cpu_time": 5.0},
            "json/read/peer": {"error_occurred": True, "error_message": "nlohmann::json failed"},
            # Neither form: not a row, not missing.
            "decoration pass": {},
        })])
        self.assertIn("missing: the photo script was not found", rows["export/page"])
        self.assertIn("missing: nlohmann::json failed", rows["json/read"])
        self.assertNotIn("decoration pass", rows)

    def test_a_crash_costs_only_the_crashing_works_rows(self):
        rows = self.table([self.program("bench_b", {
            "first/ours": {"cpu_time": 5.0},
            "first/peer": {"cpu_time": 10.0},
            "second": "crash",
            "third/iterations:1/manual_time": {"peer_s": 0.02},
        }), self.program("bench_c", {"x": "crash"})])
        self.assertIn("0.50 (0.50-0.50)", rows["first"])
        self.assertIn("missing: the program was killed by SIGSEGV with no results", rows["second"])
        self.assertIn("0.50 (0.50-0.50)", rows["third"])
        self.assertIn("missing: the program was killed by SIGSEGV", rows["x"])

    def test_too_few_runs_claim_no_result(self):
        rows = self.table([self.program("bench_d", {"w/ours": {}, "w/peer": {}})], repetitions="3")
        self.assertIn("missing: 3 runs, a result needs 5", rows["w"])

    def test_goals_and_limits_are_shown_as_such(self):
        rows = self.table([self.program("bench_e", {
            "download/iterations:1/manual_time": {
                "peer_s": 0.04, "limit_s": 0.005, "label": "curl -o /dev/null; limit: cat over loopback"},
            "idle/iterations:1": {"ours_cpu_percent": 0.5, "peer_cpu_percent": 0.25,
                                  "label": "goal: the same window hidden"},
            # The limit as a unit of its own: the time row's limit.
            "export/iterations:1/manual_time": {
                "peer_s": 0.1, "ours_limit_s": 0.01, "peer_limit_s": 0.008,
                "label": "PhotoCollage; limit_s: djpeg+cjpeg"},
        })])
        export = rows["export"]
        self.assertIn("100 ms PhotoCollage", export)
        self.assertIn("8 ms djpeg+cjpeg", export)
        self.assertIn("1.25 (1.25-1.25)", export)
        self.assertNotIn("export [limit]", rows)
        download = rows["download"]
        self.assertIn("40 ms curl -o /dev/null", download)
        self.assertIn("0.25 (0.25-0.25)", download)
        self.assertIn("5 ms cat over loopback", download)
        self.assertIn("2.00 (2.00-2.00)", download)
        self.assertIn("0.25 cpu percent goal: the same window hidden", rows["idle [cpu percent]"])


if __name__ == "__main__":
    unittest.main()
