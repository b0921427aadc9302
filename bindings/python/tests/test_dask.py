"""The bulk forms inside Dask: a CSV export converted on a two-process cluster, as on one."""
import re
import subprocess
import sys
from pathlib import Path

import dask.dataframe as dd
import pandas as pd
import pytest
from distributed import Client, LocalCluster

import korvan

from test_korvan import random_texts

CODEPAGE = 936
# The workers' default, other than this process's (936). korvan reads KORVAN_CODEPAGE once, when
# it is imported: each worker has it in its environment from its start, before any task imports
# korvan there.
WORKER_CODEPAGE = 950


def detext_column(part: pd.Series) -> pd.Series:
    # One thread a worker process, as the worker itself runs one task at a time.
    return pd.Series(korvan.detext_many(part, CODEPAGE, threads=1), index=part.index, name="text")


def getpass_column(part: pd.Series) -> pd.Series:
    return pd.Series(korvan.getpass_many(part, CODEPAGE), index=part.index, name="value")


@pytest.fixture(scope="module")
def client():
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                      env={"KORVAN_CODEPAGE": str(WORKER_CODEPAGE)}) as cluster:
        with Client(cluster) as c:
            yield c


@pytest.fixture(scope="module")
def export(tmp_path_factory):
    texts = random_texts(20_000, 7)
    path = tmp_path_factory.mktemp("export") / "users.csv"
    pd.DataFrame({"id": range(len(texts)), "b64": korvan.entext_many(texts, CODEPAGE)}).to_csv(path, index=False)
    return path


def test_csv_on_a_cluster_equals_one_process(client, export):
    ddf = dd.read_csv(export, dtype={"b64": str}, na_filter=False, blocksize=100_000)
    assert ddf.npartitions > 2
    ddf["text"] = ddf["b64"].map_partitions(detext_column, meta=("text", object))
    ddf["value"] = ddf["text"].map_partitions(getpass_column, meta=("value", object))
    result = ddf.compute().sort_values("id")
    assert len(client.scheduler_info()["workers"]) == 2

    local = pd.read_csv(export, dtype={"b64": str}, na_filter=False)
    text = korvan.detext_many(local["b64"], CODEPAGE)
    assert result["text"].tolist() == text
    assert result["value"].tolist() == korvan.getpass_many(text, CODEPAGE)


def test_objects_and_functions_travel_to_workers(client):
    # A URL keeps its code page in the worker, whatever the worker's default; one made there takes
    # the worker's.
    url = korvan.URL(1252)
    futures = [client.submit(url.EnText, "\u00e9"), client.submit(korvan.getpass, "abc", 950),
               client.submit(korvan.entext, "\u4e00"), client.submit(korvan.URL)]
    assert client.gather(futures) == ["6Q==", korvan.getpass("abc"), "pEA=", korvan.URL(WORKER_CODEPAGE)]
    assert korvan.entext("\u4e00") != "pEA="


def test_the_readme_example_runs_as_written(tmp_path):
    # The README's block, as a script of its own in a folder with an export: it must start its
    # cluster, convert, write and end (a worker that imported it unguarded would start another).
    readme = (Path(__file__).resolve().parents[1] / "README.md").read_text()
    block, = [b for b in re.findall(r"```python\n(.*?)```", readme, re.S) if "LocalCluster" in b]
    (tmp_path / "export").mkdir()
    texts = [t.replace("\0", "") for t in random_texts(2_000, 11)]  # a CSV holds no U+0000
    pd.DataFrame({"b64": korvan.entext_many(texts, CODEPAGE)}).to_csv(tmp_path / "export" / "users-1.csv",
                                                                     index=False)
    (tmp_path / "migrate.py").write_text(block)
    run = subprocess.run([sys.executable, "migrate.py"], cwd=tmp_path, capture_output=True, text=True, timeout=180)
    assert run.returncode == 0, run.stderr[-3000:]
    converted = pd.concat(pd.read_csv(f, dtype=str, na_filter=False)
                          for f in sorted((tmp_path / "converted").glob("users-*.csv")))
    assert converted["text"].tolist() == korvan.detext_many(converted["b64"].tolist(), CODEPAGE)
    assert sorted(converted["text"]) == sorted(korvan.detext_many(korvan.entext_many(texts, CODEPAGE), CODEPAGE))
