#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: config_facts
short_description: A Marbeck LAN router's settings as facts
version_added: 1.0.0
description:
  - Reads the router's C(config.txt) over TFTP and returns the analyzer's fields (the
    "Analizza Config.txt" window's) as C(ansible_facts.marbeck).
  - Never changes anything, on the router or locally; the file read is removed.
  - PAP passwords and CHAP secrets are shown as C(********) when set.
author:
  - Marbeck configuration tool developers (@marbeck)
extends_documentation_fragment:
  - marbeck.lan.cli
notes:
  - Supports check mode (it reads only).
'''

EXAMPLES = r'''
- name: Read the router's settings
  marbeck.lan.config_facts:
    router: "{{ ansible_host }}"

- name: Show the firmware of every router
  ansible.builtin.debug:
    msg: "{{ inventory_hostname }}: {{ ansible_facts.marbeck.system_code_version }}"
'''

RETURN = r'''
ansible_facts:
  description: The router's settings.
  returned: success
  type: dict
  contains:
    marbeck:
      description: The analyzer's fields, by name, and every field by its label.
      type: dict
      contains:
        device:
          description: The device name ("Device:").
          type: str
          sample: MLAN
        system_code_version:
          description: The firmware ("System Code version", the analyzer's "Op. Code:").
          type: str
          sample: "4.12"
        boot_code_version:
          description: The boot code ("Boot Code version", the analyzer's "Boot:").
          type: str
          sample: "2.03"
        lan:
          description: The LAN's IP address and subnet mask.
          type: dict
          sample: {"ip_address": "192.168.1.1", "subnet_mask": "255.255.255.0"}
        wan:
          description: The two links (enabled, outside-line prefix, multiple subscriber number).
          type: dict
        remote_site_1:
          description: The internet access (name, connection, ISDN number, user, NAT, ...).
          type: dict
          sample: {"name": "INTERNET", "isdn_number": "0212345678", "user": "mario"}
        fields:
          description: Every field of the analyzer by its label, as C(marbeck-cli analyze --json)
            gives it (check boxes true, false or null for grey).
          type: dict
        complete:
          description: The file ended with the router's end marker.
          type: bool
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.marbeck.lan.plugins.module_utils.marbeck_cli import (
    MarbeckCli, PrivateDir, common_argument_spec)

# Names for the analyzer's labels, grouped as the window groups them.
NAMED = {
    'device': 'Device:',
    'system_code_version': 'Op. Code:',
    'boot_code_version': 'Boot:',
}
GROUPS = {
    'lan': {'ip_address': 'IP address:', 'subnet_mask': 'Subnet Mask:'},
    'wan': {
        'link1_enabled': 'Link1', 'link1_prefix': 'Link1 Prefisso esterna', 'link1_number': 'Link1 Multinumero',
        'link2_enabled': 'Link2', 'link2_prefix': 'Link2 Prefisso esterna', 'link2_number': 'Link2 Multinumero',
    },
    'remote_site_1': {
        'name': 'Remote Site 1', 'connection': 'Connessione', 'isdn_number': 'Numero ISDN:',
        'user': 'User ID inviata', 'pap_password': 'Pwd PAP inviata', 'chap_secret': 'Pwd CHAP inviata',
        'nat': 'NAT', 'auto_default_route': 'Auto Default Route', 'inactivity_timer': u'Timer Inattivit\u00e0',
    },
}


def main():
    module = AnsibleModule(argument_spec=common_argument_spec(logs_in=False), supports_check_mode=True)
    cli = MarbeckCli(module)
    with PrivateDir() as tmp:
        rc, obj, err = cli.read_config(tmp)
        if rc != 0:
            cli.fail(rc, obj, err)
        analysis = cli.analyze(obj['file'])
    if analysis is None:
        module.fail_json(msg='the config.txt read from the router cannot be analyzed', rc=3)
    fields = analysis.get('fields', {})
    facts = dict((name, fields.get(label)) for name, label in NAMED.items())
    for group, names in GROUPS.items():
        facts[group] = dict((name, fields.get(label)) for name, label in names.items())
    facts['fields'] = fields
    facts['complete'] = analysis.get('complete', False)
    module.exit_json(changed=False, ansible_facts=dict(marbeck=facts))


if __name__ == '__main__':
    main()
