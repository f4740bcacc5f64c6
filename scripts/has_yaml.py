#!/usr/bin/env python3
"""Ends with status 0 when this Python can import yaml (PyYAML), and with
an ImportError (status 1) when it cannot: the probe of python_with_yaml in
scripts/install-missing.sh."""
import yaml  # noqa: F401
