"""Every word the programs write on their rows has a meaning in the Ansible module, and the module
means no word they do not write: mklinks-check's verdicts, and the outcomes of mklinks --tsv and
mklinks-remove --tsv, as the sources list them. Run with a Python that has ansible: python3
scripts/check_ansible_words.py ROOT."""
import importlib.util
import os
import re
import sys

root = sys.argv[1]


def source(path):
    with open(os.path.join(root, path)) as f:
        return f.read()


constants = dict(re.findall(r'constexpr std::string_view (k\w+) = "([^"]*)";', source('src/core/output_rows.h')))


def words(path, name):
    body = re.search(name + r'[^=]*= \{(.*?)\};', source(path), re.S).group(1)
    return [literal or constants[constant] for literal, constant in re.findall(r'"([^"]*)"|\b(k[A-Z]\w*)\b', body)]


check = words('src/core/check_program.cpp', 'kWords')
invalid = constants['kInvalidRowWord']
placed = words('src/core/mklinks_program.cpp', 'kRowWords') + [invalid]
removed = words('src/core/remove_program.cpp', 'kRemovalRowWords') + [invalid]
module_file = importlib.util.spec_from_file_location(
    'links', os.path.join(root, 'contrib/ansible/ansible_collections/mklinks/mklinks/plugins/modules/links.py'))
links = importlib.util.module_from_spec(module_file)
module_file.loader.exec_module(links)

assert invalid in check and len(placed) == len(set(placed)) and len(removed) == len(set(removed)), (check, placed)
without = [w for w in check if w not in links.VERDICTS and w not in links.CHECK_EXTRAS]
assert not without, 'verdicts of mklinks-check without a meaning in the module: %s' % without
unknown = set(links.VERDICTS) - set(check)
assert not unknown, 'verdicts the module means that mklinks-check does not give: %s' % unknown
for state, program in (('present', placed), ('absent', removed)):
    means = links.ROW_OUTCOMES[state]
    extras = links.ROW_EXTRAS[state]
    assert set(extras) <= set(program) and not set(extras) & set(means), (state, extras)
    lines = [word for word in program if word not in extras]
    assert set(lines) == set(means), 'state=%s: the program writes %s, the module means %s' % (
        state, sorted(lines), sorted(means))
    assert set(means.values()) == set(links.OUTCOMES[state]), state
assert set(links.ROW_CHANGES) <= set(placed + removed), links.ROW_CHANGES
print('measured: %d verdicts, %d and %d row words, each with a meaning in the module'
      % (len(check), len(placed), len(removed)))
