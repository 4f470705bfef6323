# Sourced by the host's shell tests: its lines that they expect word for word.
# shellcheck shell=sh
unregistered="tarn_host: cannot create Tarn.ax's filter (CLSID_Ctarn) from the registry: Tarn.ax is not registered, COM knows no class CLSID_Ctarn (0x80040154); register it with 'regsvr32 Tarn.ax'"
