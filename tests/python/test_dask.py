"""examples/dask: a chunked dask.array decomposed on a LocalCluster of worker processes on
127.0.0.1 gives the bits of one call in this process."""

import importlib.util
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import csvd
from rawbits import same_bits

dask_array = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "dask" / "svd_dask.py"


def load_example():
    found = importlib.util.spec_from_file_location("svd_dask", EXAMPLE)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def test_a_chunked_stack_on_worker_processes_gives_the_bits_of_one_call():
    example = load_example()
    rng = np.random.default_rng(3)
    shape = (3, 700, 6, 4)
    local = rng.standard_normal(shape) + 1j * rng.standard_normal(shape)
    local[1, ::5] *= 2.0**-70  # some matrices take the scaled path
    x = dask_array.from_array(local, chunks=(2, 300, 3, 4))  # matrix axes split too
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster, timeout="60s") as client:
        futures = client.compute(list(example.svd(x, full_matrices=False)))
        distributed.wait(futures, timeout=120)
        got = client.gather(futures)
        # The chunks were decomposed in the worker processes, not here, all on the loopback.
        ran = client.run(lambda: (os.getpid(), "csvd" in sys.modules))
        addresses = [cluster.scheduler_address, *client.scheduler_info()["workers"]]
    assert all(pid != os.getpid() and imported for pid, imported in ran.values()), ran
    assert len(ran) == 2 and all(a.startswith("tcp://127.0.0.1:") for a in addresses), addresses
    want = csvd.svd(local, full_matrices=False)
    for name, g, w in zip(("u", "s", "vh"), got, want):
        assert same_bits(g, w), name


def test_the_example_script_runs_and_checks_itself():
    run = subprocess.run([sys.executable, str(EXAMPLE)], capture_output=True, text=True,
                         timeout=180)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "the same bits as one call here: True" in run.stdout
