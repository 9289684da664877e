# Slow inventory: everything in the report that rarely changes. Prints one
# compact JSON object. Lists are always built as lists so that a single
# element still serialises as a JSON list.

# Windows PowerShell 5.1 would otherwise serialise some arrays as {"value":[...],"Count":n}.
Remove-TypeData -TypeName System.Array -ErrorAction SilentlyContinue

$inv = [Globalization.CultureInfo]::InvariantCulture

function Format-Day {
  param($value)
  if ($null -eq $value -or [string]$value -eq '') { return $null }
  if ($value -is [datetime]) { return $value.ToString('yyyy-MM-dd', $inv) }
  return $null
}

function Join-Codes {
  param($codes)
  if ($null -eq $codes) { return '' }
  $chars = @($codes | Where-Object { $_ -ne 0 } | ForEach-Object { [string][char][int]$_ })
  return (-join $chars)
}

# 1. Operating system.
$os = $null
$osInst = Get-CimInstance -ClassName Win32_OperatingSystem | Select-Object -First 1
if ($null -ne $osInst) {
  $os = [ordered]@{
    Caption = [string]$osInst.Caption
    Version = [string]$osInst.Version
    BuildNumber = [string]$osInst.BuildNumber
    InstallDate = (Format-Day $osInst.InstallDate)
  }
}

# 2. Display version.
$displayVersion = $null
$cv = Get-ItemProperty -Path 'HKLM:\SOFTWARE\Microsoft\Windows NT\CurrentVersion' -Name 'DisplayVersion'
if ($null -ne $cv -and $null -ne $cv.DisplayVersion) { $displayVersion = [string]$cv.DisplayVersion }

# 3. Board.
$baseboard = $null
$bb = Get-CimInstance -ClassName Win32_BaseBoard | Select-Object -First 1
if ($null -ne $bb) {
  $baseboard = [ordered]@{ Manufacturer = [string]$bb.Manufacturer; Product = [string]$bb.Product }
}

# 4. Firmware.
$bios = $null
$bi = Get-CimInstance -ClassName Win32_BIOS | Select-Object -First 1
if ($null -ne $bi) {
  $bios = [ordered]@{
    SMBIOSBIOSVersion = [string]$bi.SMBIOSBIOSVersion
    ReleaseDate = (Format-Day $bi.ReleaseDate)
  }
}

# 5. Processors, one per socket.
$cpu = @(Get-CimInstance -ClassName Win32_Processor | ForEach-Object {
  [ordered]@{
    Name = [string]$_.Name
    NumberOfCores = $_.NumberOfCores
    NumberOfLogicalProcessors = $_.NumberOfLogicalProcessors
    SocketDesignation = [string]$_.SocketDesignation
    UpgradeMethod = $_.UpgradeMethod
    L3CacheSize = $_.L3CacheSize
  }
})

# 6. Memory modules.
$modules = @(Get-CimInstance -ClassName Win32_PhysicalMemory | ForEach-Object {
  [ordered]@{
    DeviceLocator = [string]$_.DeviceLocator
    BankLabel = [string]$_.BankLabel
    Capacity = [string]$_.Capacity
    Speed = $_.Speed
    ConfiguredClockSpeed = $_.ConfiguredClockSpeed
    SMBIOSMemoryType = $_.SMBIOSMemoryType
    Manufacturer = [string]$_.Manufacturer
    PartNumber = [string]$_.PartNumber
  }
})

# 7. Memory arrays.
$memSlots = @(Get-CimInstance -ClassName Win32_PhysicalMemoryArray | ForEach-Object {
  [ordered]@{ MemoryDevices = $_.MemoryDevices; MaxCapacityEx = [string]$_.MaxCapacityEx }
})

# 8. Physical disks.
$disks = @(Get-CimInstance -Namespace 'root\Microsoft\Windows\Storage' -ClassName MSFT_PhysicalDisk | ForEach-Object {
  [ordered]@{
    DeviceId = [string]$_.DeviceId
    FriendlyName = [string]$_.FriendlyName
    MediaType = $_.MediaType
    BusType = $_.BusType
    Size = [string]$_.Size
    HealthStatus = $_.HealthStatus
    SerialNumber = [string]$_.SerialNumber
    FirmwareVersion = [string]$_.FirmwareVersion
  }
})

# 9. Volumes: local fixed disks only.
$volumes = @(Get-CimInstance -ClassName Win32_LogicalDisk -Filter 'DriveType=3' | ForEach-Object {
  [ordered]@{
    DeviceID = [string]$_.DeviceID
    VolumeName = [string]$_.VolumeName
    Size = [string]$_.Size
    FreeSpace = [string]$_.FreeSpace
    FileSystem = [string]$_.FileSystem
  }
})

# 10. Partitions with a drive letter. The letter is a character; a partition
# without one holds NUL.
$parts = New-Object System.Collections.Generic.List[object]
foreach ($p in @(Get-CimInstance -Namespace 'root\Microsoft\Windows\Storage' -ClassName MSFT_Partition)) {
  $code = 0
  if ($p.DriveLetter -is [char]) {
    $code = [int]$p.DriveLetter
  } elseif ([string]$p.DriveLetter -ne '') {
    $code = [int]([string]$p.DriveLetter)[0]
  }
  if ($code -ge 65 -and $code -le 90) {
    [void]$parts.Add([ordered]@{ letter = ([string][char]$code) + ':'; disk = [int]$p.DiskNumber })
  }
}

# 11. Encryption. Unreadable (no administrator rights) leaves the list empty,
# never a negative reading.
$encryption = @()
try {
  $encryption = @(Get-CimInstance -Namespace 'root\cimv2\security\MicrosoftVolumeEncryption' -ClassName Win32_EncryptableVolume -ErrorAction Stop | ForEach-Object {
    [ordered]@{ DriveLetter = [string]$_.DriveLetter; ProtectionStatus = $_.ProtectionStatus }
  })
} catch {
  $encryption = @()
}

# 12. Network adapters: hardware adapters only.
$nicList = @(Get-CimInstance -Namespace 'root\StandardCimv2' -ClassName MSFT_NetAdapter | Where-Object { $_.HardwareInterface -eq $true })
$nics = @($nicList | ForEach-Object {
  [ordered]@{
    Name = [string]$_.Name
    InterfaceDescription = [string]$_.InterfaceDescription
    Speed = [string]$_.Speed
    MediaConnectState = $_.MediaConnectState
    NdisPhysicalMedium = $_.NdisPhysicalMedium
    InterfaceType = $_.InterfaceType
  }
})

# 13. Adapter speed limits. The display values are localised, so only the
# number and the unit letter are read.
$nicMax = New-Object System.Collections.Generic.List[object]
foreach ($n in $nicList) {
  try {
    $prop = Get-NetAdapterAdvancedProperty -Name ([string]$n.Name) -RegistryKeyword '*SpeedDuplex' -ErrorAction Stop
    $best = 0.0
    foreach ($v in @($prop.ValidDisplayValues)) {
      $m = [regex]::Match([string]$v, '([\d\.]+)\s*([GM])bps', [Text.RegularExpressions.RegexOptions]::IgnoreCase)
      if ($m.Success) {
        $num = 0.0
        if ([double]::TryParse($m.Groups[1].Value, [Globalization.NumberStyles]::Float, $inv, [ref]$num)) {
          if ($m.Groups[2].Value -eq 'G') { $num = $num * 1000 }
          if ($num -gt $best) { $best = $num }
        }
      }
    }
    if ($best -gt 0) {
      [void]$nicMax.Add([ordered]@{ name = [string]$n.Name; mbps = [long]$best })
    }
  } catch {
  }
}

# 14. Wi-Fi radio types, only on machines with a wireless adapter.
$radios = @()
$wireless = @($nicList | Where-Object { $_.NdisPhysicalMedium -eq 9 -or $_.NdisPhysicalMedium -eq 1 -or $_.InterfaceType -eq 71 })
if ($wireless.Count -gt 0) {
  try {
    $text = (@(netsh wlan show drivers) -join "`n")
    $found = @([regex]::Matches($text, '802\.11[a-z]+') | ForEach-Object { $_.Value.ToLowerInvariant() })
    $radios = @($found | Sort-Object -Unique)
  } catch {
    $radios = @()
  }
}

# 15. Display adapter links. Each property has its own try: some drivers hide
# the Max values, and the Current ones must survive that.
$gpuLinks = New-Object System.Collections.Generic.List[object]
foreach ($vc in @(Get-CimInstance -ClassName Win32_VideoController)) {
  $id = [string]$vc.PNPDeviceID
  if ($id -like 'PCI\*') {
    $o = [ordered]@{ pnp = $id }
    foreach ($key in @('CurrentLinkSpeed', 'CurrentLinkWidth', 'MaxLinkSpeed', 'MaxLinkWidth')) {
      try {
        $prop = Get-PnpDeviceProperty -InstanceId $id -KeyName ('DEVPKEY_PciDevice_' + $key) -ErrorAction Stop
        $o[$key] = [long]$prop.Data
      } catch {
      }
    }
    [void]$gpuLinks.Add($o)
  }
}

# 16. Disk links: walk from each disk drive up to its PCI node.
$links = New-Object System.Collections.Generic.List[object]
foreach ($dd in @(Get-CimInstance -ClassName Win32_DiskDrive)) {
  try {
    $node = [string]$dd.PNPDeviceID
    $hops = 0
    while ($hops -lt 4 -and $node -ne '' -and $node -notlike 'PCI\*') {
      $parent = Get-PnpDeviceProperty -InstanceId $node -KeyName 'DEVPKEY_Device_Parent' -ErrorAction Stop
      $node = [string]$parent.Data
      $hops++
    }
    if ($node -like 'PCI\*') {
      $speed = Get-PnpDeviceProperty -InstanceId $node -KeyName 'DEVPKEY_PciDevice_CurrentLinkSpeed' -ErrorAction Stop
      $width = Get-PnpDeviceProperty -InstanceId $node -KeyName 'DEVPKEY_PciDevice_CurrentLinkWidth' -ErrorAction Stop
      [void]$links.Add([ordered]@{ index = [int]$dd.Index; speed = [long]$speed.Data; width = [long]$width.Data })
    }
  } catch {
  }
}

# 17. Boot mode, as the system states it.
$bootMode = $env:firmware_type

# 18. Secure Boot: legacy firmware throws instead of answering false.
$secureBoot = $null
try {
  $sb = Confirm-SecureBootUEFI -ErrorAction Stop
  if ($sb -is [bool]) { $secureBoot = $sb }
} catch {
  $secureBoot = $null
}

# 19. TPM (needs administrator rights).
$tpmVersion = $null
try {
  $tpm = Get-CimInstance -Namespace 'root\cimv2\security\microsofttpm' -ClassName Win32_Tpm -ErrorAction Stop | Select-Object -First 1
  if ($null -ne $tpm -and [string]$tpm.SpecVersion -ne '') {
    $tpmVersion = ([string]$tpm.SpecVersion).Split(',')[0].Trim()
  }
} catch {
  $tpmVersion = $null
}

# 20. Monitors: five classes joined by InstanceName.
$monIds = @(Get-CimInstance -Namespace 'root\wmi' -ClassName WmiMonitorID)
$monBasic = @(Get-CimInstance -Namespace 'root\wmi' -ClassName WmiMonitorBasicDisplayParams)
$monConn = @(Get-CimInstance -Namespace 'root\wmi' -ClassName WmiMonitorConnectionParams)
$monModes = @(Get-CimInstance -Namespace 'root\wmi' -ClassName WmiMonitorListedSupportedSourceModes)
$monDesc = @(Get-CimInstance -Namespace 'root\wmi' -ClassName WmiMonitorDescriptorMethods)
$monitors = New-Object System.Collections.Generic.List[object]
foreach ($mi in $monIds) {
  $inst = [string]$mi.InstanceName
  $basic = $monBasic | Where-Object { $_.InstanceName -eq $inst } | Select-Object -First 1
  $conn = $monConn | Where-Object { $_.InstanceName -eq $inst } | Select-Object -First 1
  $modes = $monModes | Where-Object { $_.InstanceName -eq $inst } | Select-Object -First 1
  $desc = $monDesc | Where-Object { $_.InstanceName -eq $inst } | Select-Object -First 1

  $edid = @()
  if ($null -ne $desc) {
    try {
      $block = Invoke-CimMethod -InputObject $desc -MethodName 'WmiGetMonitorRawEEdidV1Block' -Arguments @{ BlockId = [uint16]0 } -ErrorAction Stop
      if ($null -ne $block -and $null -ne $block.BlockContent -and @($block.BlockContent).Count -gt 0) {
        $edid = @($block.BlockContent | ForEach-Object { [int]$_ })
      }
    } catch {
      $edid = @()
    }
  }

  $nativeW = 0
  $nativeH = 0
  if ($null -ne $modes -and $null -ne $modes.MonitorSourceModes -and $null -ne $modes.PreferredMonitorSourceModeIndex) {
    $list = @($modes.MonitorSourceModes)
    $idx = [int]$modes.PreferredMonitorSourceModeIndex
    if ($idx -ge 0 -and $idx -lt $list.Count -and $null -ne $list[$idx]) {
      $nativeW = [long]$list[$idx].HorizontalActivePixels
      $nativeH = [long]$list[$idx].VerticalActivePixels
    }
  }

  $cmH = 0
  $cmV = 0
  if ($null -ne $basic) {
    $cmH = [long]$basic.MaxHorizontalImageSize
    $cmV = [long]$basic.MaxVerticalImageSize
  }
  $tech = -2
  if ($null -ne $conn) { $tech = [long]$conn.VideoOutputTechnology }

  [void]$monitors.Add([ordered]@{
    instance = $inst
    manufacturer = (Join-Codes $mi.ManufacturerName)
    model = (Join-Codes $mi.UserFriendlyName)
    serial = (Join-Codes $mi.SerialNumberID)
    year = [long]$mi.YearOfManufacture
    week = [long]$mi.WeekOfManufacture
    cmH = $cmH
    cmV = $cmV
    conn = $tech
    nativeW = $nativeW
    nativeH = $nativeH
    edid = $edid
  })
}

# 21. Output: one compact object with the twenty keys.
$result = [ordered]@{
  os = $os
  displayVersion = $displayVersion
  baseboard = $baseboard
  bios = $bios
  cpu = $cpu
  memSlots = $memSlots
  volumes = $volumes
  monitors = $monitors.ToArray()
  bootMode = $bootMode
  secureBoot = $secureBoot
  tpmVersion = $tpmVersion
  modules = $modules
  disks = $disks
  links = $links.ToArray()
  parts = $parts.ToArray()
  encryption = $encryption
  nics = $nics
  nicMax = $nicMax.ToArray()
  radios = $radios
  gpuLinks = $gpuLinks.ToArray()
}
ConvertTo-Json -InputObject $result -Depth 5 -Compress
