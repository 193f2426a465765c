// The Linux backends of the platform services live in this folder.
