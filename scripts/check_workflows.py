#!/usr/bin/env python3
"""Checks the GitHub Actions workflows in .github/workflows against what
this project needs of them, after a YAML parse: the keys every workflow,
job and step must have, the three systems of the CI workflow and the
commands each runs, the release workflow's trigger and what it publishes,
and that every script and CMake preset a workflow names exists.

    check_workflows.py [REPOSITORY_ROOT]

Prints each problem and exits 1 when there is one.
"""
import json
import pathlib
import re
import sys

import yaml

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
problems = []


def problem(where, text):
    problems.append(f"{where}: {text}")


def load(name):
    path = root / ".github" / "workflows" / name
    try:
        data = yaml.safe_load(path.read_text(encoding="utf-8"))
    except (OSError, yaml.YAMLError) as error:
        problem(name, f"cannot be read as YAML: {error}")
        return None
    if not isinstance(data, dict):
        problem(name, "is not a mapping")
        return None
    # YAML 1.1 reads the key "on" as true.
    if True in data:
        data["on"] = data.pop(True)
    for key in ("name", "on", "jobs"):
        if key not in data:
            problem(name, f"lacks {key}")
    jobs = data.get("jobs") or {}
    if not isinstance(jobs, dict) or not jobs:
        problem(name, "has no jobs")
        return None
    for job_id, job in jobs.items():
        where = f"{name} job {job_id}"
        if not isinstance(job, dict):
            problem(where, "is not a mapping")
            continue
        if "runs-on" not in job:
            problem(where, "lacks runs-on")
        for need in [job.get("needs")] if isinstance(job.get("needs"), str) else job.get("needs") or []:
            if need not in jobs:
                problem(where, f"needs {need}, which is not a job")
        steps = job.get("steps")
        if not isinstance(steps, list) or not steps:
            problem(where, "has no steps")
            continue
        for number, step in enumerate(steps, 1):
            if not isinstance(step, dict) or ("uses" in step) == ("run" in step):
                problem(where, f"step {number} has not exactly one of uses and run")
    return data


def runs(job):
    """All run commands of a job, one string."""
    return "\n".join(str(step.get("run", "")) for step in job.get("steps", []) if isinstance(step, dict))


def job_on(workflow, name, runner):
    found = [job for job in workflow["jobs"].values() if isinstance(job, dict) and job.get("runs-on") == runner]
    if not found:
        problem(name, f"no job runs on {runner}")
    return found[0] if found else {"steps": []}


ci = load("ci.yml")
if ci:
    triggers = ci["on"] if isinstance(ci["on"], (dict, list)) else [ci["on"]]
    for trigger in ("push", "pull_request"):
        if trigger not in triggers:
            problem("ci.yml", f"does not run on {trigger}")
    expected = {
        "ubuntu-latest": [r"bash scripts/test-all\.sh"],
        "windows-latest": [r"cmake --preset msvc\b", r"cmake --build --preset msvc\b", r"ctest --preset msvc\b"],
        "macos-latest": [r"cmake --preset debug\b", r"cmake --build --preset debug\b", r"ctest --preset debug\b"],
    }
    for runner, commands in expected.items():
        text = runs(job_on(ci, "ci.yml", runner))
        for command in commands:
            if not re.search(command, text):
                problem(f"ci.yml {runner}", f"does not run {command.replace(chr(92), '')}")

release = load("release.yml")
if release:
    tags = (release["on"] or {}).get("push", {}).get("tags", []) if isinstance(release["on"], dict) else []
    if "v*" not in tags:
        problem("release.yml", "does not run on pushed v* tags")
    text = "\n".join(runs(job) for job in release["jobs"].values() if isinstance(job, dict))
    for needed in ("bash scripts/package.sh", "bash scripts/fill-manifests.sh", "SHA256SUMS", "gh release create",
                   "scoop/mklinks.json", "winget/*.yaml", "*.zip", "*.deb", "*.tar.gz"):
        if needed not in text:
            problem("release.yml", f"never names {needed}")
    writers = [job_id for job_id, job in release["jobs"].items()
               if isinstance(job, dict) and (job.get("permissions") or {}).get("contents") == "write"]
    if not writers or "gh release create" not in runs(release["jobs"][writers[0]]):
        problem("release.yml", "the job that creates the release may not write contents")

# Every script a workflow runs, and every preset it names, exists.
presets = json.loads((root / "CMakePresets.json").read_text(encoding="utf-8"))
for workflow_name, workflow in (("ci.yml", ci), ("release.yml", release)):
    if not workflow:
        continue
    text = "\n".join(runs(job) for job in workflow["jobs"].values() if isinstance(job, dict))
    for script in sorted(set(re.findall(r"\bbash (scripts/[\w.-]+)", text))):
        if not (root / script).is_file():
            problem(workflow_name, f"runs {script}, which does not exist")
    for kind, command in (("configurePresets", r"cmake --preset"), ("buildPresets", r"cmake --build --preset"),
                          ("testPresets", r"ctest --preset")):
        names = {preset["name"] for preset in presets.get(kind, [])}
        for preset in sorted(set(re.findall(command + r" ([\w-]+)", text))):
            if preset not in names:
                problem(workflow_name, f"uses the {kind[:-7]} preset {preset}, which CMakePresets.json lacks")

for text in problems:
    print(f"check_workflows: {text}", file=sys.stderr)
sys.exit(1 if problems else 0)
