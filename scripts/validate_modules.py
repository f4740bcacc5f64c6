"""Runs ansible-test's validate-modules over the collection's modules with this machine's Python and
packages, as `ansible-test sanity --test validate-modules` would but without the virtual environment
it sets up from the network; the errors that tests/sanity/ignore-<version>.txt lists, each with its
reason, are left out. Usage: python3 scripts/validate_modules.py COLLECTION_DIRECTORY."""
import glob
import json
import os
import subprocess
import sys

import ansible
import ansible_test

collection = os.path.abspath(sys.argv[1])
version = '.'.join(ansible.__version__.split('.')[:2])
tool = os.path.join(os.path.dirname(ansible_test.__file__), '_util', 'controller', 'sanity', 'validate-modules',
                    'validate.py')
ignored = set()
ignore_file = os.path.join(collection, 'tests', 'sanity', 'ignore-%s.txt' % version)
if os.path.exists(ignore_file):
    with open(ignore_file) as f:
        for line in f:
            entry, _, reason = line.partition('#')
            if not entry.strip():
                continue
            assert reason.strip(), 'an ignore without a reason: %s' % line.strip()
            path, test = entry.split()
            if test.startswith('validate-modules:'):
                ignored.add((path, test.split(':', 1)[1]))
modules = sorted(os.path.relpath(p, collection) for p in glob.glob(os.path.join(collection, 'plugins', 'modules', '*.py')))
name = os.path.relpath(collection, os.path.dirname(os.path.dirname(os.path.dirname(collection))))
environment = dict(os.environ, ANSIBLE_COLLECTIONS_PATH=os.path.dirname(os.path.dirname(os.path.dirname(collection))))
run = subprocess.run([sys.executable, tool, '--format', 'json', '--arg-spec', '--collection', name] + modules,
                     cwd=collection, env=environment, capture_output=True, text=True)
if run.stderr or run.returncode not in (0, 3):
    sys.exit('validate-modules did not run (status %d): %s' % (run.returncode, run.stderr))
errors = [(path, error['code'], error['msg']) for path, found in json.loads(run.stdout).items()
          for error in found['errors'] if (path, error['code']) not in ignored]
for error in errors:
    print('%s: %s: %s' % error)
print('measured: validate-modules over %d module(s): %d error(s), %d ignored with a reason'
      % (len(modules), len(errors), len(ignored)))
sys.exit(1 if errors else 0)
